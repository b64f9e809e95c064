// SPDX-License-Identifier: GPL-3.0-or-later
#include "kit/mcp/RequestListing.h"

#include <algorithm>
#include <string_view>

#if ! JUCE_WINDOWS
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tulvex
{
namespace
{
    // "*.json" as the folder's files have always been matched: any case.
    bool endsWithJson (std::string_view name)
    {
        constexpr std::string_view suffix (".json");

        if (name.size() < suffix.size())
            return false;

        const auto tail = name.substr (name.size() - suffix.size());
        return std::equal (tail.begin(), tail.end(), suffix.begin(), [] (char a, char b) {
            return (a >= 'A' && a <= 'Z' ? (char) (a - 'A' + 'a') : a) == b;
        });
    }
} // namespace

//==============================================================================
#if ! JUCE_WINDOWS

// An open folder read entry by entry. Only the names and the kinds the folder
// itself records are read: asking each file for its status costs some fifty
// times as much as the reading.
struct RequestListing::Pass
{
    DIR* listing = nullptr;
    dev_t device {};
    ino_t inode {};

    Pass() = default;
    Pass (const Pass&) = delete;
    Pass& operator= (const Pass&) = delete;

    ~Pass()
    {
        if (listing != nullptr)
            ::closedir (listing);
    }

    bool open (const juce::File& folder)
    {
        // A link in the folder's place is refused by the system itself.
        const auto opened = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);

        if (opened < 0)
            return false;

        struct stat info;

        if (::fstat (opened, &info) != 0 || (listing = ::fdopendir (opened)) == nullptr)
        {
            ::close (opened);
            return false;
        }

        device = info.st_dev;
        inode = info.st_ino;
        return true;
    }

    // False when the path now names another folder, or none.
    bool isStillAt (const juce::File& folder) const
    {
        struct stat info;
        return ::lstat (folder.getFullPathName().toRawUTF8(), &info) == 0 && S_ISDIR (info.st_mode)
               && info.st_dev == device && info.st_ino == inode;
    }

    // The next entry's name (valid until the next call); null at the end.
    const char* next (bool& isFolder)
    {
        const auto* item = ::readdir (listing);

        if (item == nullptr)
            return nullptr;

        // Kinds the folder does not record (DT_UNKNOWN) and links are
        // looked at when their turn comes.
        isFolder = item->d_type == DT_DIR;
        return item->d_name;
    }
};

#else

struct RequestListing::Pass
{
    juce::RangedDirectoryIterator iterator;
    std::string name;

    bool open (const juce::File& folder)
    {
        if (! folder.isDirectory() || folder.isSymbolicLink())
            return false;

        iterator = juce::RangedDirectoryIterator (folder, false, "*.json", juce::File::findFiles);
        return true;
    }

    bool isStillAt (const juce::File&) const { return true; }

    const char* next (bool& isFolder)
    {
        if (iterator == juce::RangedDirectoryIterator())
            return nullptr;

        name = iterator->getFile().getFileName().toStdString();
        isFolder = false;
        ++iterator;
        return name.c_str();
    }
};

#endif

//==============================================================================
RequestListing::RequestListing (std::size_t capacityToUse)
    : capacity (capacityToUse)
{
}

RequestListing::~RequestListing() = default;

void RequestListing::read (const juce::File& folder, const std::function<bool()>& enough)
{
    current = false;

    if (pass != nullptr && ! pass->isStillAt (folder))
        pass.reset();

    auto begunInThisCall = false;

    if (pass == nullptr)
    {
        found.clear();
        pass = std::make_unique<Pass>();
        begunInThisCall = true;

        // A folder that cannot be read holds no request.
        if (! pass->open (folder))
        {
            finishPass (true);
            return;
        }
    }

    for (;;)
    {
        for (int i = 0; i < entriesPerSlice; ++i)
        {
            auto isFolder = false;
            const auto* name = pass->next (isFolder);

            if (name == nullptr)
            {
                finishPass (begunInThisCall);
                return;
            }

            if (! isFolder)
                consider (name);
        }

        if (enough != nullptr && enough())
            return;
    }
}

void RequestListing::consider (std::string_view name)
{
    if (! endsWithJson (name) || capacity == 0)
        return;

    // Byte order of UTF-8 is code-point order (std::string compares bytes
    // as unsigned).
    if (found.size() < capacity)
    {
        found.emplace_back (name);
        std::push_heap (found.begin(), found.end());
    }
    else if (name < std::string_view (found.front()))
    {
        std::pop_heap (found.begin(), found.end());
        found.back().assign (name);
        std::push_heap (found.begin(), found.end());
    }
}

void RequestListing::finishPass (bool begunInThisCall)
{
    std::sort_heap (found.begin(), found.end());
    names = std::move (found);
    found.clear();
    position = 0;
    current = begunInThisCall;
    pass.reset();
}

bool RequestListing::next (juce::String& name)
{
    if (position >= names.size())
        return false;

    // The bytes as the folder gave them, as a juce::File path holds them.
    name = juce::String (juce::CharPointer_UTF8 (names[position++].c_str()));
    return true;
}

void RequestListing::clear()
{
    pass.reset();
    found.clear();
    names.clear();
    position = 0;
    current = false;
}
} // namespace tulvex
