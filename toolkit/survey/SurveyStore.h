#pragma once

#include "host/FileAccess.h"
#include "toolkit/common/OutputFile.h"
#include "toolkit/import/Importer.h"

#include <memory>
#include <string>

namespace tavproc {

// The tool's one door to survey data files: it makes, opens and closes them through
// DAX::FileManager and owns the open it holds. Persistence lives behind the file manager, so
// this is the only class of the tool that knows whether a file reaches the disk.
//
// A new file is made under a temporary name beside its path (OutputFile) and moved to the path
// only by Commit, so that an import that fails, or is interrupted, leaves nothing behind. Files
// held in memory have names starting with "mem:".
class SurveyStore {
public:
    SurveyStore() = default;
    SurveyStore(const SurveyStore&) = delete;
    SurveyStore& operator=(const SurveyStore&) = delete;
    // Closes the file; a creation not committed is thrown away.
    ~SurveyStore();

    // Starts a new survey data file that Commit will put at `path`. Fails when `rules` do not
    // let `path` be written (it exists and is not to be replaced, it is not a regular file, it is
    // one of the command's inputs, it is open for editing), or when its folder cannot be
    // written.
    bool Create(const std::string& path, const OutputRules& rules, std::string& error);
    // The same with only the rule whether an existing file is replaced.
    bool Create(const std::string& path, bool overwrite, std::string& error);
    // Closes (commits) the new file and moves it to its path, over a file there and its log.
    // Fails, leaving nothing behind, when the file cannot be committed or moved.
    bool Commit(std::string& error);
    // A message about the file being created, naming its path instead of the temporary file.
    std::string NamingTarget(std::string message) const;
    // Closes and removes a file being created.
    void Abort();

    // Opens an existing survey data file for editing.
    bool Open(const std::string& path, std::string& error);
    // Opens an existing survey data file for reading only: it may be read-only, in a read-only
    // folder, or open for editing in another program (its last commit is read then). Every item
    // read comes from the commit that was the last at the open.
    bool OpenForReading(const std::string& path, std::string& error);
    // For editing sessions: a survey data file opened for editing, or else an input file (NMEA,
    // CSV, tide records) imported into memory for this run. `imported` tells which it was.
    bool OpenOrImport(const std::string& path, const ImportOptions& options, bool& imported,
                      std::string& error, LineReader::Progress progress = nullptr);
    // For commands that only read: as OpenOrImport, with a survey data file opened for reading.
    bool ReadOrImport(const std::string& path, const ImportOptions& options, bool& imported,
                      std::string& error, LineReader::Progress progress = nullptr);
    // A survey data file in memory, for simulations and tests; `name` gets the "mem:" prefix.
    bool CreateInMemory(const std::string& name, std::string& error);

    void Close();

    DAX::FileAccess* Access() const { return m_access; }
    // The path the user gave (for a file being created: its final path).
    const std::string& Path() const { return m_path; }

    // True when `path` holds an SQLite database, the form of survey data files on disk.
    static bool IsSurveyFile(const std::string& path);

private:
    bool OpenFile(const std::string& path, bool forReading, std::string& error);
    bool OpenOrImport(const std::string& path, const ImportOptions& options, bool forReading,
                      bool& imported, std::string& error, LineReader::Progress progress);

    DAX::FileAccess* m_access = nullptr;
    std::string m_path;
    std::unique_ptr<OutputFile> m_output; // set while a creation is under way
};

} // namespace tavproc
