// Hidden files that work of this process writes into a session folder and
// moves into place only once whole (a share's movie, a generated camera
// mask). Each kind is known by the prefix and suffix of its names, and each
// file by fresh random characters between them. A file of the kind that no
// work of this process holds is what a run killed mid-way left: the next
// writer of the session removes it.
//
// InFlightFiles is one kind and its registry (any thread); InFlightFile is
// one file of a kind (created and destroyed on one thread).
#pragma once

#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

class InFlightFiles {
public:
    InFlightFiles(std::string_view prefix, std::string_view suffix);

    // A file of the kind, held as under way for as long as this lives, so
    // that no sweep of leftovers takes it.
    class Registration {
    public:
        Registration(InFlightFiles& files, std::string name);
        ~Registration();
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;

    private:
        InFlightFiles& m_files;
        std::string m_name;
    };

    std::string_view prefix() const { return m_prefix; }
    std::string_view suffix() const { return m_suffix; }

    // Removes the files of the kind in `folder` that no registration holds;
    // returns those it removed.
    std::vector<std::filesystem::path> removeLeftovers(const std::filesystem::path& folder);

private:
    const std::string m_prefix;
    const std::string m_suffix;
    std::mutex m_mutex;
    std::set<std::string> m_names; // guarded by m_mutex
};

// One file under way: a fresh hidden name of `kind` beside `target`, held as
// under way for as long as this lives. complete() moves the whole file over
// `target`; a file never completed (the work failed, was cancelled, or its
// move failed) is removed when this goes. Nothing is created here: the work
// writes path().
class InFlightFile {
public:
    InFlightFile(InFlightFiles& kind, std::filesystem::path target);
    ~InFlightFile();
    InFlightFile(const InFlightFile&) = delete;
    InFlightFile& operator=(const InFlightFile&) = delete;

    // Where the work writes: the hidden file until complete() succeeds, the
    // target after.
    const std::filesystem::path& path() const { return m_completed ? m_target : m_path; }
    // Moves the file over the target (replacing what is there). On failure
    // the file stays under its hidden name until this object goes.
    std::error_code complete();

private:
    std::filesystem::path m_target;
    std::string m_name;
    std::filesystem::path m_path;
    InFlightFiles::Registration m_registration; // ends after the file is removed
    bool m_completed = false;
};
