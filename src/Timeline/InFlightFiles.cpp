/*
 * Gives each file under way a random name beside its target, registers that name with its kind,
 * and renames the file over the target on complete(). A sweep deletes a folder's files that match
 * the kind but are not registered. Both sides share the kind's set of names under its mutex, which
 * is why a name is registered before the work can learn its path and create the file.
 */
#include <cstdio>

#include <QRandomGenerator>

#include "Timeline/InFlightFiles.h"

namespace fs = std::filesystem;

namespace {

// The kind's prefix, 16 random hex digits, the kind's suffix.
std::string freshName(const InFlightFiles& kind)
{
    // Sixteen digits and the terminating null; the format pads with zeros, so even 0x2a fills all
    // 16 places.
    char digits[17];
    std::snprintf(
        digits, sizeof digits, "%016llx", static_cast<unsigned long long>(QRandomGenerator::global()->generate64()));
    return std::string(kind.prefix()) + digits + std::string(kind.suffix());
}

} // namespace

InFlightFiles::InFlightFiles(std::string_view prefix, std::string_view suffix)
    : m_prefix(prefix)
    , m_suffix(suffix)
{
}

InFlightFiles::Registration::Registration(InFlightFiles& files, std::string name)
    : m_files(files)
    , m_name(std::move(name))
{
    const std::lock_guard lock(m_files.m_mutex);
    m_files.m_names.insert(m_name);
}

InFlightFiles::Registration::~Registration()
{
    const std::lock_guard lock(m_files.m_mutex);
    m_files.m_names.erase(m_name);
}

std::vector<fs::path> InFlightFiles::removeLeftovers(const fs::path& folder)
{
    std::error_code ec;
    std::vector<fs::path> leftovers;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Strictly longer, so prefix and suffix cannot overlap and at least one character stands
        // between them.
        if (name.size() > m_prefix.size() + m_suffix.size() && name.starts_with(m_prefix) && name.ends_with(m_suffix))
            leftovers.push_back(it->path());
    }
    std::vector<fs::path> removed;
    // Held through the removals, so that no name can be registered between its lookup and the
    // deletion.
    const std::lock_guard lock(m_mutex);
    for (const fs::path& path : leftovers) {
        if (m_names.contains(path.filename().string()))
            continue;
        std::error_code removeError;
        if (fs::remove(path, removeError))
            removed.push_back(path);
    }
    return removed;
}

InFlightFile::InFlightFile(InFlightFiles& kind, fs::path target)
    : m_target(std::move(target))
    , m_name(freshName(kind))
    , m_path(m_target.parent_path() / m_name)
    , m_registration(kind, m_name)
{
}

InFlightFile::~InFlightFile()
{
    if (!m_completed) {
        std::error_code ec;
        fs::remove(m_path, ec);
    }
}

std::error_code InFlightFile::complete()
{
    std::error_code ec;
    fs::rename(m_path, m_target, ec);
    if (!ec)
        m_completed = true;
    return ec;
}
