// Folder walks and shards: which files a run takes, in which order, under which names, and
// which part of them each of N runs takes.

#include "files/CommandLine.h"
#include "files/Walk.h"
#include "support/AnalyseCommand.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sys/stat.h>

namespace
{

using namespace vt::test;
namespace files = vt::files;
namespace fs = std::filesystem;

// Parses the arguments as the command line would and lists the gathered paths in the order they
// come. An input that carries an error gets " !" after its name, so a plain expected list fails on
// it. The notes are dropped here; a test that needs them calls gatherInputs itself.
std::vector<std::string> walked (const std::vector<std::string>& args)
{
    std::vector<std::string> out;
    for (const auto& input : files::gatherInputs (files::parseCommandLine (args)).files)
        out.push_back (input.file + (input.error.empty() ? "" : " !"));
    return out;
}

// The parent folders come first because an ofstream creates none. The single byte is no audio, so
// what the walk tests expect rests on names alone.
void touch (const fs::path& path)
{
    fs::create_directories (path.parent_path());
    std::ofstream (path.string()) << "x";
}

// A small library: names out of order, an upper-case extension, text beside the audio,
// hidden entries, a link to the folder above (a loop) and a link to a sibling folder.
fs::path library (const std::string& name)
{
    const auto root = scratchFolder() / name;
    // Leftovers of an earlier run must go: creating a link where one already exists throws.
    fs::remove_all (root);
    for (const auto* f : { "b/2.flac", "b/10.flac", "a/1.WAV", "a/notes.txt", "a/.hidden.wav", ".cache/x.wav",
                           "c.mp3", "d/e/f.opus", "noextension" })
        touch (root / f);
    // A relative target is resolved from the folder that holds the link, so a/up leads to the root
    // and linked leads to b. The files are made first because the link needs folder a to exist.
    fs::create_directory_symlink ("..", root / "a" / "up");
    fs::create_directory_symlink ("b", root / "linked");
    return root;
}

// In byte order "10.flac" comes before "2.flac", since '1' sorts below '2'; there is no numeric
// sorting.
TEST (AnalyseWalk, SortedOnceEachAudioOnlyHiddenSkippedUnlessNamed)
{
    const auto root = library ("walk-lib").string();

    // Byte order of names at each level; the loop back up and the second way into b are not
    // walked again.
    EXPECT_EQ (walked ({ "-r", root }), (std::vector<std::string> {
        root + "/a/1.WAV", root + "/b/10.flac", root + "/b/2.flac", root + "/c.mp3", root + "/d/e/f.opus" }));

    // A trailing slash gives no double one; a hidden folder named is walked; a file named is
    // taken whatever its extension; --ext replaces the table.
    EXPECT_EQ (walked ({ "-r", root + "/d/" }), (std::vector<std::string> { root + "/d/e/f.opus" }));
    EXPECT_EQ (walked ({ "-r", root + "/.cache" }), (std::vector<std::string> { root + "/.cache/x.wav" }));
    // Named inputs keep the order of the command line: notes.txt stays first although '.' sorts
    // below 'n'.
    EXPECT_EQ (walked ({ "-r", root + "/a/notes.txt", root + "/a/.hidden.wav" }),
               (std::vector<std::string> { root + "/a/notes.txt", root + "/a/.hidden.wav" }));
    // The list tolerates a leading dot, upper case and a space after the comma. The WAV, FLAC and
    // MP3 files drop out because they are not in it.
    EXPECT_EQ (walked ({ "-r", "--ext", ".TXT, opus", root }), (std::vector<std::string> { root + "/a/notes.txt", root + "/d/e/f.opus" }));

    // Without -r a folder is a file like any other (and fails as one when measured).
    EXPECT_EQ (walked ({ root }), (std::vector<std::string> { root }));

    // Each link not followed leaves one note, in walk order, so a/up comes before linked. Skipped
    // hidden entries and text files leave none.
    const auto notes = files::gatherInputs (files::parseCommandLine ({ "-r", root })).notes;
    ASSERT_EQ (notes.size(), 2u);
    EXPECT_NE (notes[0].find (root + "/a/up"), std::string::npos) << notes[0];
    EXPECT_NE (notes[1].find (root + "/linked"), std::string::npos) << notes[1];
}

TEST (AnalyseWalk, ExtensionsAreMatchedWithoutCase)
{
    const auto& table = files::defaultExtensions();
    struct Case { const char* name; bool taken; };

    // Only what follows the last dot counts, so "x.tar.wav" is taken and "a.flac.part" is not. A
    // name with nothing before its one dot, or nothing after it, has no extension.
    for (const auto& c : { Case { "a.flac", true }, Case { "A.FLAC", true }, Case { "a.Mp3", true }, Case { "x.tar.wav", true },
                           Case { "a.txt", false }, Case { "flac", false }, Case { ".flac", false }, Case { "a.", false },
                           Case { "a.jpg", false }, Case { "a.flac.part", false } })
        EXPECT_EQ (files::hasExtension (c.name, table), c.taken) << c.name;
}

TEST (AnalyseWalk, FilesAreNamedBelowTheFolderGivenAndAnUnreadableFolderIsAnError)
{
    const auto root = scratchFolder() / "walk-named";
    fs::remove_all (root);
    fs::create_directories (root / "a");
    fs::create_directories (root / "locked");
    writeWav ((root / "a" / "1.wav").string(), steppedSine ({ { -20, 1 } }, 44100), 44100, WavSamples::int16);
    writeWav ((root / "z.wav").string(), steppedSine ({ { -20, 1 } }, 44100), 44100, WavSamples::int16);
    // Written before the folder loses its permissions, as an ordinary user could not create it
    // afterwards.
    writeWav ((root / "locked" / "2.wav").string(), steppedSine ({ { -20, 1 } }, 44100), 44100, WavSamples::int16);
    ::chmod ((root / "locked").c_str(), 0);

    // Root reads any folder: the command then runs as nobody, who can read all but that one.
    std::vector<std::string> args { "--json", "-q", "-r", root.string() };
    std::string program = VANTREL_ANALYSE;
    if (::geteuid() == 0)
    {
        // setpriv takes its own options first and then the program to run, so these go in front of
        // the analyser's arguments, with the analyser's path last among them.
        args.insert (args.begin(), { "--reuid=65534", "--regid=65534", "--clear-groups", VANTREL_ANALYSE });
        program = "setpriv";
    }

    // The run is stored and checked only once the permissions are back, so that a failed assertion
    // cannot leave a locked folder that the next run's remove_all would stumble on.
    const auto run = runCommand (program, args);
    ::chmod ((root / "locked").c_str(), 0755);

    // One failed input is enough for status 2, even though the other files are measured.
    EXPECT_EQ (run.status, 2) << run.err;
    const auto results = jsonFiles (run.out);
    // The locked folder takes one entry at its sorted place, between a and z.wav; the file inside
    // it never appears.
    ASSERT_EQ (results.size(), 3) << run.out << run.err;
    EXPECT_EQ (results[0]["file"].toString(), juce::String (root.string() + "/a/1.wav"));
    EXPECT_TRUE (field (results[0], "integrated_lufs").has_value());
    EXPECT_EQ (results[1]["file"].toString(), juce::String (root.string() + "/locked"));
    EXPECT_TRUE (results[1]["error"].toString().startsWith ("cannot read the folder: Permission denied")) << run.out;
    EXPECT_EQ (results[2]["file"].toString(), juce::String (root.string() + "/z.wav"));
    // The error reaches stderr too, in spite of -q.
    EXPECT_NE (run.err.find ("/locked: cannot read the folder"), std::string::npos) << run.err;
}

TEST (AnalyseShard, EachPathFallsInExactlyOnePartByItsHashAlone)
{
    // FNV-1a's published 64-bit value of "a" is 0xaf63dc4c8601ec8c.
    const std::uint64_t ofA = 0xaf63dc4c8601ec8cull;
    // The part is the hash modulo N. The value ends in hex c, which is 12, so for N = 2 and N = 4
    // the remainder is 0 and "a" belongs to part 0.
    for (int n = 1; n <= 7; ++n)
        for (int i = 0; i < n; ++i)
            EXPECT_EQ (files::inShard ("a", { i, n }), ofA % (std::uint64_t) n == (std::uint64_t) i) << i << "/" << n;

    std::vector<std::string> paths;
    for (int k = 0; k < 300; ++k)
        paths.push_back ("music/" + std::to_string (k % 17) + "/track " + std::to_string (k) + ".flac");

    for (int n : { 1, 2, 3, 8 })
    {
        // Counts the paths per part for the check of the spread. With N = 8 the integer bound is
        // 300 / 8 / 2 = 18, so each part needs at least 19 paths.
        std::vector<int> sizes ((size_t) n, 0);
        for (const auto& p : paths)
        {
            int parts = 0;
            for (int i = 0; i < n; ++i)
                if (files::inShard (p, { i, n }))
                {
                    ++parts;
                    ++sizes[(size_t) i];
                }
            // Zero parts would mean a file no run measures, two a file measured twice.
            EXPECT_EQ (parts, 1) << p;
        }

        // Spread about evenly: no part below half its share.
        for (const auto size : sizes)
            EXPECT_GT (size, 300 / n / 2) << n;
    }
}

TEST (AnalyseShard, UsageErrors)
{
    // The message is only the start of the expected text. Parts count from 0, which is why "3/3"
    // is refused.
    struct Case { std::vector<std::string> args; const char* message; };
    const Case cases[] {
        { { "--shard", "3/3", "a" }, "--shard wants I/N" },
        { { "--shard", "0/0", "a" }, "--shard wants I/N" },
        { { "--shard", "-1/2", "a" }, "--shard wants I/N" },
        { { "--shard", "1", "a" }, "--shard wants I/N" },
        { { "--shard", "1/2x", "a" }, "--shard wants I/N" },
        { { "--album", "--shard", "0/2", "a" }, "--album needs every file" },
        { { "--album", "--resume", "r.jsonl", "a" }, "--album needs every file" },
        { { "--ext", "flac", "a" }, "--ext chooses the files a folder walk takes" },
        { { "-r", "--ext", "fl/ac", "a" }, "--ext wants extensions" },
        { { "-r", "--ext", "flac,,wav", "a" }, "--ext wants extensions" },
        { { "--jsonl", "--json", "a" }, "--jsonl excludes" },
        { { "--resume", "", "a" }, "--resume wants a file" },
    };

    for (const auto& c : cases)
    {
        try
        {
            files::parseCommandLine (c.args);
            // Reached only when parsing throws nothing. The failure is not fatal, so the remaining
            // cases still run.
            ADD_FAILURE() << c.args[0] << " " << c.args[1] << ": accepted";
        }
        catch (const files::UsageError& e)
        {
            // Searching backwards from position 0 can match only at the start, which makes this a
            // prefix test.
            EXPECT_EQ (std::string (e.what()).rfind (c.message, 0), 0u) << e.what();
        }
    }

    // The same refusal through the built command: it must end with status 64, the usage error of
    // sysexits.
    const auto run = runAnalyse ({ "--album", "--shard", "0/2", "x.wav" });
    EXPECT_EQ (run.status, 64);
    EXPECT_NE (run.err.find ("--album needs every file in one run"), std::string::npos) << run.err;
}

// The lines of JSON Lines output, as a set.
std::multiset<std::string> lines (const std::string& text)
{
    // Duplicates are kept, so a file reported by two shards makes the union differ from the single
    // run.
    std::multiset<std::string> out;
    // Only text ended by a newline counts as a line; an unfinished tail is left out.
    for (size_t start = 0, end; (end = text.find ('\n', start)) != std::string::npos; start = end + 1)
        out.insert (text.substr (start, end - start));
    return out;
}

fs::path shardLibrary()
{
    const auto root = scratchFolder() / "shard-lib";
    fs::remove_all (root);
    for (int k = 0; k < 9; ++k)
    {
        fs::create_directories (root / std::to_string (k % 3));
        // The level rises with k, so the files differ in content as well as in name. For k = 4
        // this is 1/t4.wav at -26.
        writeWav ((root / std::to_string (k % 3) / ("t" + std::to_string (k) + ".wav")).string(),
                  steppedSine ({ { -30.0 + k, 1.5 } }, 22050), 22050, WavSamples::int16);
    }
    return root;
}

TEST (AnalyseShard, TheUnionOfTheShardsIsOneRun)
{
    const auto root = shardLibrary().string();
    const auto whole = runAnalyse ({ "--jsonl", "-q", "-r", root });
    ASSERT_EQ (whole.status, 0) << whole.err;
    const auto all = lines (whole.out);
    ASSERT_EQ (all.size(), 9u);

    for (int n : { 2, 4 })
    {
        std::multiset<std::string> joined;
        for (int i = 0; i < n; ++i)
        {
            const auto part = runAnalyse ({ "--jsonl", "-q", "-r", root, "--shard", std::to_string (i) + "/" + std::to_string (n) });
            // A shard that happens to get no file must succeed as well.
            ASSERT_EQ (part.status, 0) << part.err;
            const auto got = lines (part.out);
            joined.insert (got.begin(), got.end());
        }
        EXPECT_EQ (joined, all) << n << " shards";
    }
}

TEST (AnalyseShard, GnuParallelRunsTheShardsAsTheReadmeShows)
{
    // "command -v" is built into the shell, hence the call through sh.
    if (runCommand ("/bin/sh", { "-c", "command -v parallel" }).status != 0)
        GTEST_SKIP() << "GNU parallel is not installed (scripts/install-deps --test installs it)";

    const auto root = shardLibrary().string();
    const auto whole = runAnalyse ({ "--jsonl", "-q", "-r", root });

    // As in the README: one job per shard, their lines concatenated.
    const auto run = runCommand ("parallel", { "--will-cite", "-j", "3", VANTREL_ANALYSE, "--jsonl", "-q", "-r", root,
                                               "--shard", "{}/3", ":::", "0", "1", "2" });
    // GNU parallel's status reflects its failed jobs, so 0 means that all three shards succeeded.
    ASSERT_EQ (run.status, 0) << run.err;
    // Jobs may finish in any order, so the lines are compared without regard to it.
    EXPECT_EQ (lines (run.out), lines (whole.out));
}

} // namespace
