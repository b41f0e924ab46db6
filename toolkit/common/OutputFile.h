#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tavproc {

// What a command may write over. A file that exists is replaced only when `force` is set, and
// only when it is a regular file (or a symbolic link to one, which is then written through). The
// files the command reads are never replaced, whatever name the output gives them: they are
// told by device and inode, so a hard link or a path through other folders counts as the file.
struct OutputRules {
    bool force = false;

    // Never write over the file at `path` (nothing happens when there is none; "-" is standard
    // input); `role` ends the refusal: "it is " + role.
    void Keep(const std::string& path, const std::string& role);
    // The same for a survey data file and the logs SQLite keeps beside it.
    void KeepSurvey(const std::string& path, const std::string& role);

    struct Kept {
        dev_t device;
        ino_t inode;
        std::string role;
    };
    std::vector<Kept> kept;
};

// One output file written whole or not at all. The content goes to a new file beside the target
// with an unpredictable name (".NAME.tmp-PID-XXXXXXXXXXXX", made with O_CREAT | O_EXCL |
// O_NOFOLLOW, so that nothing planted under that name is followed), every write is checked, and
// Commit syncs it and renames it over the target. A failure at any point removes the temporary
// file and leaves the target as it was; the error names the target. The file replaced keeps its
// mode. Until the temporary file is renamed, SIGINT, SIGTERM and SIGHUP remove it before the
// program ends, and each new output removes the temporaries that programs no longer running
// left beside its target.
//
// Replacing a file that a program has open for editing (a survey data file holds an flock
// while it is) is refused, and the target is held locked while it is replaced.
class OutputFile {
public:
    OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // Removes the temporary file of an output not committed.
    ~OutputFile();

    // "-": the output goes to standard output instead of a file.
    static bool IsStandardOutput(const std::string& path) { return path == "-"; }

    // Whether `path` may be written under `rules`; false with the reason. Makes nothing.
    static bool Check(const std::string& path, const OutputRules& rules, std::string& error);

    // Checks `path` and makes the temporary file that Stream() writes into.
    bool Open(const std::string& path, const OutputRules& rules, std::string& error);
    // The content. A failed write sets the stream's badbit; Commit reports it.
    std::ostream& Stream();

    // For a file that another writer makes by name (SQLite makes a survey data file): checks
    // `path` and picks the temporary name, without making the file. The logs SQLite keeps beside
    // the temporary file (-wal, -shm, -journal) are removed with it.
    bool Reserve(const std::string& path, const OutputRules& rules, std::string& error);
    // The temporary file's name (absolute).
    const std::string& Temporary() const { return m_temporary; }
    // Gives the reserved file, once made, the mode it is to have.
    bool SetMode(std::string& error);

    // Syncs the temporary file to the disk and renames it over the target.
    bool Commit(std::string& error);
    // Removes the temporary file (and its logs); the target stays as it was.
    void Abort();

    // The path as given.
    const std::string& Path() const { return m_path; }

    // Writes `text` to `path` whole, under `rules`.
    static bool WriteWhole(const std::string& path, const std::string& text,
                           const OutputRules& rules, std::string& error);

private:
    bool Prepare(const std::string& path, const OutputRules& rules, bool companions,
                 std::string& error);
    std::string Failure(const std::string& why) const;

    class Buffer;
    std::string m_path;  // as given
    std::string m_final; // where the file goes (a symbolic link given is followed)
    std::string m_temporary;
    bool m_existed = false; // a file was at m_final when the output began
    dev_t m_device = 0;     // and its identity
    ino_t m_inode = 0;
    mode_t m_mode = 0; // the mode the output gets
    bool m_companions = false;
    int m_slot = -1; // in the table of temporaries removed on a signal
    int m_fd = -1;
    std::unique_ptr<Buffer> m_buffer;
    std::unique_ptr<std::ostream> m_stream;
};

} // namespace tavproc
