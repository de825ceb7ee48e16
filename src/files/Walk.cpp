#include "files/Walk.h"

#include "files/CommandLine.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <set>
#include <sys/stat.h>
#include <utility>

namespace vt::files
{

namespace
{
    std::string lowerCase (std::string s)
    {
        for (auto& c : s)
            if (c >= 'A' && c <= 'Z')
                c = (char) (c - 'A' + 'a');
        return s;
    }

    std::string joined (const std::string& folder, const std::string& name)
    {
        return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
    }

    struct Walker
    {
        const std::vector<std::string>& extensions;
        std::vector<Input>& out;
        std::vector<std::string>& notes;
        std::set<std::pair<dev_t, ino_t>> walked;

        void add (std::string file, std::string error = {})
        {
            out.push_back ({ std::move (file), out.size(), std::move (error) });
        }

        // Walks a folder already known to be one (through any links); its entries in byte order
        // of their names, each subfolder in its place among them.
        void walk (const std::string& folder, const struct stat& info)
        {
            if (! walked.insert ({ info.st_dev, info.st_ino }).second)
            {
                notes.push_back (folder + ": walked already (a symbolic link to a folder above it, or to one met before); skipped");
                return;
            }

            errno = 0;
            auto* dir = opendir (folder.c_str());

            if (dir == nullptr)
            {
                add (folder, std::string ("cannot read the folder: ") + std::strerror (errno != 0 ? errno : EIO));
                return;
            }

            std::vector<std::string> names;
            int readError = 0;

            for (;;)
            {
                errno = 0;
                const auto* entry = readdir (dir);

                if (entry == nullptr)
                {
                    readError = errno;
                    break;
                }

                if (entry->d_name[0] != '.')  // hidden entries, and . and ..
                    names.emplace_back (entry->d_name);
            }

            closedir (dir);

            if (readError != 0)
            {
                add (folder, std::string ("cannot read the folder: ") + std::strerror (readError));
                return;
            }

            std::sort (names.begin(), names.end());

            for (const auto& name : names)
            {
                const auto path = joined (folder, name);
                struct stat entryInfo {};

                // A link is followed to what it names; a dangling one, or an entry gone since, is
                // taken as a file when its name says so, and then fails with its own cause.
                if (stat (path.c_str(), &entryInfo) == 0 && S_ISDIR (entryInfo.st_mode))
                    walk (path, entryInfo);
                else if (hasExtension (name, extensions))
                    add (path);
            }
        }
    };
}

const std::vector<std::string>& defaultExtensions()
{
    // A table, not the demuxers' own lists: those also name images, subtitles and text (the
    // tty demuxer takes .txt, image2 .jpg), which a walk through a music library must pass by.
    // Every entry is a container FFmpeg reads audio from.
    static const std::vector<std::string> table {
        "3g2", "3gp", "aac", "ac3", "adts", "aif", "aifc", "aiff", "alac", "amr", "ape", "asf", "au", "avi",
        "caf", "dff", "dsf", "dts", "eac3", "f4a", "f4v", "flac", "flv", "gsm", "m2ts", "m4a", "m4b", "m4v",
        "mka", "mkv", "mlp", "mov", "mp2", "mp3", "mp4", "mpc", "mpeg", "mpg", "mts", "mxf", "oga", "ogg",
        "ogv", "opus", "ra", "rf64", "rm", "shn", "snd", "spx", "tak", "thd", "ts", "tta", "voc", "w64",
        "wav", "weba", "webm", "wma", "wmv", "wv",
    };
    return table;
}

bool hasExtension (const std::string& name, const std::vector<std::string>& extensions)
{
    const auto dot = name.rfind ('.');

    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size())
        return false;

    const auto extension = lowerCase (name.substr (dot + 1));
    return std::find (extensions.begin(), extensions.end(), extension) != extensions.end();
}

bool inShard (const std::string& path, const Shard& shard) noexcept
{
    std::uint64_t hash = 14695981039346656037ull;

    for (const auto c : path)
    {
        hash ^= (unsigned char) c;
        hash *= 1099511628211ull;
    }

    return shard.count <= 1 || hash % (std::uint64_t) shard.count == (std::uint64_t) shard.index;
}

Inputs gatherInputs (const CommandLine& line)
{
    Inputs inputs;
    Walker walker { line.extensions.empty() ? defaultExtensions() : line.extensions, inputs.files, inputs.notes, {} };

    for (const auto& arg : line.files)
    {
        struct stat info {};

        if (line.recursive && arg != "-" && stat (arg.c_str(), &info) == 0 && S_ISDIR (info.st_mode))
            walker.walk (arg, info);
        else
            walker.add (arg);  // named: taken whatever its name, and measured or failed as such
    }

    if (line.shard.count > 1)
    {
        std::vector<Input> part;
        for (auto& input : inputs.files)
            if (inShard (input.file, line.shard))
                part.push_back (std::move (input));
        inputs.files = std::move (part);
    }

    return inputs;
}

} // namespace vt::files
