// JSON Lines and --resume: each result written as it finishes, and a run killed at any moment
// then resumed giving the results of one clean run.

#include "files/Resume.h"
#include "support/AnalyseCommand.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <sys/stat.h>
#include <thread>

namespace
{

using namespace vt::test;
namespace files = vt::files;
namespace fs = std::filesystem;

std::vector<std::string> lineList (const std::string& text)
{
    std::vector<std::string> out;
    for (size_t start = 0, end; (end = text.find ('\n', start)) != std::string::npos; start = end + 1)
        out.push_back (text.substr (start, end - start));
    return out;
}

std::multiset<std::string> lineSet (const std::string& text)
{
    const auto list = lineList (text);
    return { list.begin(), list.end() };
}

std::vector<std::string> library (const std::string& name, int count, double seconds)
{
    const auto root = scratchFolder() / name;
    fs::remove_all (root);
    fs::create_directories (root);
    std::vector<std::string> paths;

    for (int k = 0; k < count; ++k)
    {
        paths.push_back ((root / ("track " + std::to_string (k) + ".wav")).string());
        writeWav (paths.back(), steppedSine ({ { -36.0 + k, seconds } }, 48000), 48000, WavSamples::float32);
    }

    return paths;
}

TEST (AnalyseJsonLines, EachLineIsTheFilesJsonObjectWithItsIndex)
{
    const auto paths = library ("jsonl-same", 3, 1.0);
    std::vector<std::string> args { "-q", "-j", "2", paths[0], paths[1], scratchFile ("missing.wav"), paths[2] };

    auto jsonArgs = args;
    jsonArgs.push_back ("--json");
    const auto array = jsonFiles (runAnalyse (jsonArgs).out);

    args.push_back ("--jsonl");
    const auto run = runAnalyse (args);
    EXPECT_EQ (run.status, 2);
    const auto got = lineList (run.out);
    ASSERT_EQ (got.size(), 4u) << run.out;

    std::set<int> indices;
    for (const auto& text : got)
    {
        const auto object = juce::JSON::parse (juce::String::fromUTF8 (text.c_str()));
        ASSERT_TRUE (object.isObject()) << text;
        const auto index = (int) object["index"];
        indices.insert (index);

        // Every member of the file's object in the array, and "index" besides.
        auto* line = object.getDynamicObject();
        auto* same = array[index].getDynamicObject();
        ASSERT_NE (same, nullptr);
        EXPECT_EQ (line->getProperties().size(), same->getProperties().size() + 1) << text;
        for (const auto& p : same->getProperties())
            EXPECT_EQ (juce::JSON::toString (line->getProperty (p.name), true), juce::JSON::toString (p.value, true)) << p.name.toString();
    }

    EXPECT_EQ (indices, (std::set<int> { 0, 1, 2, 3 }));
}

TEST (AnalyseJsonLines, ALineIsWrittenAsSoonAsItsFileIsDone)
{
    // The first file is a pipe that gives nothing until the second file's line has been read:
    // held back for argument order, or in a buffer, that line would never come.
    const auto fifo = scratchFile ("jsonl-wait.fifo");
    fs::remove (fifo);
    ASSERT_EQ (::mkfifo (fifo.c_str(), 0600), 0);
    const auto quick = library ("jsonl-quick", 1, 1.0)[0];
    const auto wav = scratchFile ("jsonl-fed.wav");
    writeWav (wav, steppedSine ({ { -20.0, 1.0 } }, 44100), 44100, WavSamples::int16);

    auto command = startCommand (VANTREL_ANALYSE, { "--jsonl", "-q", "-j", "2", fifo, quick }, true);
    ASSERT_GT (command.pid, 0);

    std::string first;
    char c = 0;
    while (::read (command.out, &c, 1) == 1 && c != '\n')
        first += c;

    EXPECT_EQ (first.rfind ("{\"index\": 1, \"file\": ", 0), 0u) << first;

    {
        std::ofstream feed (fifo, std::ios::binary);
        feed << readWhole (wav);
    }

    std::string rest;
    char buffer[4096];
    for (ssize_t n; (n = ::read (command.out, buffer, sizeof buffer)) > 0;)
        rest.append (buffer, (size_t) n);

    EXPECT_EQ (waitFor (command), 0);
    EXPECT_EQ (rest.rfind ("{\"index\": 0, \"file\": ", 0), 0u) << rest;
}

TEST (AnalyseResume, AKillAtAnyMomentThenResumingGivesTheLinesOfOneCleanRun)
{
    const auto paths = library ("resume-kill", 14, 4.0);
    const auto clean = scratchFile ("resume-clean.jsonl"), killed = scratchFile ("resume-killed.jsonl");
    fs::remove (clean);
    fs::remove (killed);

    std::vector<std::string> args { "-q", "-j", "2", "--jsonl" };
    args.insert (args.end(), paths.begin(), paths.end());

    auto withLog = [&] (const std::string& log) { auto a = args; a.insert (a.begin(), { "--resume", log }); return a; };

    const auto cleanRun = runAnalyse (withLog (clean));
    ASSERT_EQ (cleanRun.status, 0) << cleanRun.err;
    const auto want = lineSet (readWhole (clean));
    ASSERT_EQ (want.size(), paths.size());

    // Kills at moments spread over a run: at once, a few milliseconds in, and then each time
    // the log has grown by a line, with the next files half measured. Each run carries on from
    // what the killed ones left. The kills stop with half the files still to do, so that on a
    // loaded machine, where a kill may come some files late, the last run still has some.
    const auto linesIn = [&] { return lineList (readWhole (killed)).size(); };
    int kills = 0;
    for (int attempt = 0; attempt < 8 && linesIn() < paths.size() / 2; ++attempt)
    {
        const auto before = linesIn();
        auto command = startCommand (VANTREL_ANALYSE, withLog (killed), false);
        ASSERT_GT (command.pid, 0);

        if (attempt == 1)
            std::this_thread::sleep_for (std::chrono::milliseconds (3));
        else if (attempt > 1)
            for (int waited = 0; linesIn() == before && waited < 5000; ++waited)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));

        if (::kill (command.pid, SIGKILL) == 0)
            ++kills;
        waitFor (command);
    }

    EXPECT_GE (kills, 3);
    EXPECT_LT (linesIn(), paths.size());

    // And a line cut off by a kill in the middle of its write.
    {
        const auto sofar = readWhole (killed);
        std::ofstream (killed, std::ios::app) << want.begin()->substr (0, 40);
        EXPECT_EQ (readWhole (killed).size(), sofar.size() + 40);
    }

    const auto done = lineList (readWhole (killed)).size();
    const auto resumed = runAnalyse (withLog (killed));
    ASSERT_EQ (resumed.status, 0) << resumed.err;
    EXPECT_EQ (lineSet (readWhole (killed)), want) << kills << " kills, " << done << " lines before the last run";

    // Nothing is measured twice: a run on a complete file measures nothing.
    const auto again = runAnalyse (withLog (killed));
    EXPECT_EQ (again.status, 0);
    EXPECT_EQ (again.out, "");
    EXPECT_NE (again.err.find ("14 of 14 files measured before"), std::string::npos) << again.err;
    EXPECT_EQ (lineSet (readWhole (killed)), want);
}

TEST (AnalyseResume, AChangedFileAndAFailedOneAreMeasuredAgain)
{
    const auto paths = library ("resume-changed", 2, 1.0);
    const auto log = scratchFile ("resume-changed.jsonl");
    fs::remove (log);
    const auto broken = scratchFile ("resume-broken.wav");
    std::ofstream (broken) << "not audio yet";

    const auto first = runAnalyse ({ "--resume", log, "-q", "--jsonl", paths[0], paths[1], broken });
    EXPECT_EQ (first.status, 2);
    ASSERT_EQ (lineList (readWhole (log)).size(), 3u);

    // The first file gets new contents (another level and length), the broken one is mended.
    writeWav (paths[0], steppedSine ({ { -10.0, 2.0 } }, 48000), 48000, WavSamples::float32);
    writeWav (broken, steppedSine ({ { -15.0, 1.0 } }, 48000), 48000, WavSamples::float32);

    const auto second = runAnalyse ({ "--resume", log, "-q", "--jsonl", paths[0], paths[1], broken });
    EXPECT_EQ (second.status, 0) << second.err;
    EXPECT_EQ (lineList (second.out).size(), 2u) << second.out;

    // The last line of each file counts; the replaced ones are gone once a run opens the log.
    runAnalyse ({ "--resume", log, "-q", paths[0], paths[1], broken });
    const auto kept = lineList (readWhole (log));
    ASSERT_EQ (kept.size(), 3u) << readWhole (log);
    for (const auto& text : kept)
    {
        const auto object = juce::JSON::parse (juce::String::fromUTF8 (text.c_str()));
        EXPECT_FALSE (object.hasProperty ("error")) << text;
        if (object["file"].toString() == juce::String (paths[0]))
            EXPECT_NEAR (*field (object, "integrated_lufs"), -10.0, 0.05);
        EXPECT_EQ ((juce::int64) object["size_bytes"], (juce::int64) fs::file_size (object["file"].toString().toStdString()));
    }
}

TEST (AnalyseResume, TheLogIsReadStrictlyAndRewrittenWhole)
{
    const auto log = scratchFile ("resume-unit.jsonl");
    const std::string good = R"({"index": 0, "file": "a \"q\"\u0001.wav", "pass": false, "size_bytes": 10, "mtime_ns": 20})";
    const std::string other = R"({"index": 1, "file": "b.wav", "x": [1, {"y": "}"}], "size_bytes": 11, "mtime_ns": 21})";
    const std::string replaced = R"({"index": 1, "file": "b.wav", "size_bytes": 99, "mtime_ns": 21})";
    const std::string failed = R"({"index": 2, "file": "c.wav", "error": "no such file"})";
    const std::string noStamp = R"({"index": 3, "file": "-", "integrated_lufs": -20})";
    const std::string cutInside = R"({"index": 4, "file": "d.wav", "size_bytes": 1)";

    std::ofstream (log, std::ios::binary) << good << "\n" << replaced << "\n" << failed << "\n" << cutInside << "\n"
                                          << noStamp << "\n" << other << "\n" << other.substr (0, 30);

    {
        files::ResumeLog resume (log);
        const auto* a = resume.find ("a \"q\"\x01.wav", { 10, 20 });
        ASSERT_NE (a, nullptr);
        EXPECT_TRUE (a->failedTarget);
        EXPECT_EQ (resume.find ("a \"q\"\x01.wav", { 10, 21 }), nullptr);
        ASSERT_NE (resume.find ("b.wav", { 11, 21 }), nullptr);  // the later line wins
        EXPECT_FALSE (resume.find ("b.wav", { 11, 21 })->failedTarget);
        EXPECT_EQ (resume.find ("b.wav", { 99, 21 }), nullptr);
        EXPECT_EQ (resume.find ("c.wav", { 0, 0 }), nullptr);
        EXPECT_EQ (resume.find ("d.wav", { 1, 0 }), nullptr);

        EXPECT_EQ (readWhole (log), good + "\n" + other + "\n");
        EXPECT_FALSE (fs::exists (log + ".rewrite"));

        EXPECT_EQ (resume.append ("{\"index\": 5}"), 0);
        EXPECT_EQ (readWhole (log), good + "\n" + other + "\n{\"index\": 5}\n");
    }

    EXPECT_THROW (files::ResumeLog (scratchFile ("no-such-folder/log.jsonl")), std::runtime_error);
}

} // namespace
