// What the commands write: an output replaces a file only when asked to and only when it is a
// regular file, never the files the command reads; it is whole or not there at all, also on a
// full disk or when the program is interrupted; and it does not replace a file that another
// program is editing.
#include "ToolTestSupport.h"

#include "host/FileManager.h"
#include "toolkit/common/SurveyLayout.h"
#include "toolkit/survey/SeriesReader.h"
#include "toolkit/survey/SurveyStore.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

using tooltest::Files;
using tooltest::LineCount;
using tooltest::ReadFile;
using tooltest::ReadItem;
using tooltest::Result;
using tooltest::RunTool;
using tooltest::WriteFile;

namespace {

const double T0 = 1000000000.0;
const std::string PRECIOUS = "precious content\n";

// A track of 3000 fixes a second apart with a depth at each: its export, plot and survey file
// are each far larger than the 40 KiB a full disk leaves below.
std::string Track() {
    std::string csv = "time,x,y,depth\n";
    for (int i = 0; i < 3000; ++i)
        csv += std::to_string(T0 + i) + "," + std::to_string(1000 + 0.37 * i) + "," +
               std::to_string(2000 + 0.9 * (i % 7)) + "," + std::to_string(10 + 0.001 * i) + "\n";
    return csv;
}

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The file type at `path` itself (a symbolic link is not followed); 0 when there is nothing.
mode_t TypeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & S_IFMT : 0;
}

int StatusOf(int wait) {
    return WIFEXITED(wait) ? WEXITSTATUS(wait) : 128 + WTERMSIG(wait);
}

// Runs the built tool in a child process. `fileSize` limits the size of every file it writes,
// as a full disk would: a write beyond it fails (EFBIG, SIGXFSZ being ignored).
Result RunExecutable(const std::vector<std::string>& args, rlim_t fileSize = RLIM_INFINITY) {
    tooltest::TempFolder io;
    const std::string out = io / "out", err = io / "err";
    std::vector<std::string> words = {TAVPROC_EXE};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        int in = ::open("/dev/null", O_RDONLY);
        int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || o < 0 || e < 0 || ::dup2(in, 0) < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0)
            ::_exit(126);
        if (fileSize != RLIM_INFINITY) {
            struct rlimit limit = {fileSize, fileSize};
            ::signal(SIGXFSZ, SIG_IGN);
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                ::_exit(126);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int wait = 0;
    EXPECT_EQ(::waitpid(pid, &wait, 0), pid);
    return {StatusOf(wait), ReadFile(out), ReadFile(err)};
}

// The tool's shell run as its own program on a file, fed through a pipe.
class ShellProcess {
public:
    explicit ShellProcess(const std::string& file) {
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            int null = ::open("/dev/null", O_WRONLY);
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::dup2(null, 2);
            for (int fd : {in[0], in[1], out[0], out[1], null})
                ::close(fd);
            ::execl(TAVPROC_EXE, TAVPROC_EXE, "shell", file.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        m_in = in[1];
        m_out = out[0];
    }
    ~ShellProcess() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            Finish();
        }
    }

    void Send(const std::string& text) {
        ASSERT_EQ(::write(m_in, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    // Reads the shell's answers until `text` is among them; false when the shell ended first.
    bool ReadUntil(const std::string& text) {
        while (m_seen.find(text) == std::string::npos) {
            char buffer[4096];
            ssize_t n = ::read(m_out, buffer, sizeof buffer);
            if (n <= 0)
                return false;
            m_seen.append(buffer, static_cast<std::size_t>(n));
        }
        return true;
    }
    // Ends the input, reads the rest and waits for the shell; its exit status.
    int Finish() {
        if (m_in >= 0)
            ::close(m_in);
        m_in = -1;
        char buffer[4096];
        for (ssize_t n; (n = ::read(m_out, buffer, sizeof buffer)) > 0;)
            m_seen.append(buffer, static_cast<std::size_t>(n));
        ::close(m_out);
        int wait = 0;
        ::waitpid(m_pid, &wait, 0);
        m_pid = -1;
        return StatusOf(wait);
    }
    const std::string& Seen() const { return m_seen; }

private:
    pid_t m_pid = -1;
    int m_in = -1, m_out = -1;
    std::string m_seen;
};

class Outputs : public ::testing::Test {
protected:
    void SetUp() override {
        WriteFile(m_track, Track());
        Result r = RunTool({"import", m_track, "-o", m_survey});
        ASSERT_EQ(r.status, 0) << r.err;
    }

    // Runs a script of shell commands on the survey file.
    Result Script(const std::string& commands) {
        WriteFile(m_script, commands);
        return RunTool({"run", m_survey, m_script});
    }

    tooltest::TempFolder m_folder;
    const std::string m_track = m_folder / "track.csv";
    const std::string m_survey = m_folder / "day.survey";
    const std::string m_script = m_folder / "script";
};

} // namespace

// Every writer refuses a file that exists unless --force is given, and a file replaced keeps its
// mode.
TEST_F(Outputs, ReplaceAnExistingFileOnlyWithForceKeepingItsMode) {
    const std::string out = m_folder / "out";
    struct Case {
        std::string writer;
        std::string target;
        std::function<Result(bool force)> run;
        std::string content; // how the new file starts
    };
    auto force = [](std::vector<std::string> args, bool f) {
        if (f)
            args.push_back("--force");
        return RunTool(args);
    };
    const std::string demo = m_folder / "demo";
    WriteFile(m_script, "");
    const Case cases[] = {
        {"export", out,
         [&](bool f) {
             return force({"export", m_survey, "-o", out}, f);
         },
         "# tavproc export"},
        {"plot", out,
         [&](bool f) {
             return force({"plot", m_survey, "-o", out}, f);
         },
         "<?xml"},
        {"import", out,
         [&](bool f) {
             return force({"import", m_track, "-o", out}, f);
         },
         std::string("SQLite format 3\0", 16)},
        {"shell export", out,
         [&](bool f) { return Script("export " + out + (f ? " --force" : "") + "\n"); },
         "# tavproc export"},
        {"shell plot", out,
         [&](bool f) { return Script("plot " + out + (f ? " --force" : "") + " depth\n"); },
         "<?xml"},
        {"demo", demo + "/survey-line.csv",
         [&](bool f) {
             return force({"demo", "-o", demo}, f);
         },
         "# tavproc export"},
    };
    for (const Case& c : cases) {
        std::filesystem::create_directories(demo);
        WriteFile(c.target, PRECIOUS);
        ::chmod(c.target.c_str(), 0600);
        const std::vector<std::string> before = Files(m_folder.Path());

        Result refused = c.run(false);
        EXPECT_EQ(refused.status, 1) << c.writer << ": " << refused.out;
        EXPECT_EQ(LineCount(refused.err), 1u) << c.writer << ": " << refused.err;
        EXPECT_NE(refused.err.find("'" + c.target + "' exists already (give --force"),
                  std::string::npos)
            << c.writer << ": " << refused.err;
        EXPECT_EQ(ReadFile(c.target), PRECIOUS) << c.writer;
        EXPECT_EQ(Files(m_folder.Path()), before) << c.writer;
        EXPECT_EQ(Files(demo), (c.writer == "demo" ? std::vector<std::string>{"survey-line.csv"}
                                                   : std::vector<std::string>{}))
            << c.writer; // the demo writes nothing once one of its files is refused

        Result replaced = c.run(true);
        EXPECT_EQ(replaced.status, 0) << c.writer << ": " << replaced.err;
        EXPECT_EQ(ReadFile(c.target).compare(0, c.content.size(), c.content), 0) << c.writer;
        EXPECT_EQ(ModeOf(c.target), 0600u) << c.writer;
        EXPECT_EQ(Files(m_folder.Path()), before) << c.writer; // no temporary file left
        std::filesystem::remove(out);
        std::filesystem::remove_all(demo);
    }
}

// The files a command reads are never written over, even with --force, whatever path names them.
TEST_F(Outputs, NeverWriteOverTheFilesTheyRead) {
    std::filesystem::create_directories(m_folder / "sub");
    const std::string hardLink = m_folder / "same.survey", symLink = m_folder / "link.survey",
                      trackLink = m_folder / "same.csv";
    ASSERT_EQ(::link(m_survey.c_str(), hardLink.c_str()), 0);
    ASSERT_EQ(::symlink(m_survey.c_str(), symLink.c_str()), 0);
    ASSERT_EQ(::link(m_track.c_str(), trackLink.c_str()), 0);
    const std::string roundabout = m_folder / "sub/../day.survey";
    struct Case {
        std::string what;
        std::function<Result()> run;
        std::string kept; // the file that stays
        std::string role;
        std::string script = ""; // the commands of a script run
    };
    auto run = [&] { return RunTool({"run", m_survey, m_script}); };
    const Case cases[] = {
        {"export over itself",
         [&] {
             return RunTool({"export", m_survey, "--force", "-o", m_survey});
         },
         m_survey, "the file this command reads"},
        {"export through other folders",
         [&] {
             return RunTool({"export", m_survey, "--force", "-o", roundabout});
         },
         m_survey, "the file this command reads"},
        {"export to a hard link",
         [&] {
             return RunTool({"export", m_survey, "--force", "-o", hardLink});
         },
         m_survey, "the file this command reads"},
        {"plot to a symbolic link",
         [&] {
             return RunTool({"plot", m_survey, "--force", "-o", symLink});
         },
         m_survey, "the file this command reads"},
        {"plot over the log it reads",
         [&] {
             return RunTool({"plot", m_track, "--force", "-o", m_track});
         },
         m_track, "the file this command reads"},
        {"import over its input",
         [&] {
             return RunTool({"import", m_track, "--force", "-o", trackLink});
         },
         m_track, "the file this import reads"},
        {"shell export over the open file",
         [&] {
             return RunTool({"shell", m_survey}, "export " + roundabout + " --force\n");
         },
         m_survey, "the file this session edits"},
        {"script plot over the open file", run, m_survey, "the file this script edits",
         "plot " + hardLink + " --force\n"},
        {"script export over itself", run, m_script, "the script being run",
         "export " + m_script + " --force\n"},
    };
    for (const Case& c : cases) {
        WriteFile(m_script, c.script);
        const std::string before = ReadFile(c.kept);
        Result r = c.run();
        EXPECT_EQ(r.status, 1) << c.what << ": " << r.out;
        EXPECT_EQ(LineCount(r.err), 1u) << c.what << ": " << r.err;
        EXPECT_NE(r.err.find("refusing to write over"), std::string::npos)
            << c.what << ": " << r.err;
        EXPECT_NE(r.err.find("it is " + c.role), std::string::npos) << c.what << ": " << r.err;
        EXPECT_TRUE(ReadFile(c.kept) == before) << c.what;
        EXPECT_EQ(TypeOf(symLink), static_cast<mode_t>(S_IFLNK)) << c.what;
    }
    EXPECT_EQ(RunTool({"info", m_survey}).status, 0);
    EXPECT_EQ(Files(m_folder.Path()),
              (std::vector<std::string>{"day.survey", "link.survey", "same.csv", "same.survey",
                                        "script", "sub", "track.csv"}));
}

// Only a regular file is replaced: not a device, a FIFO, a folder, or what a symbolic link
// leads to when it is one of those or nothing. Temporary names are not guessable: a symbolic
// link planted under the name of an older temporary file leads nowhere.
TEST_F(Outputs, ReplaceNothingButRegularFiles) {
    const std::string fifo = m_folder / "fifo", folder = m_folder / "folder",
                      device = m_folder / "null", victim = m_folder / "victim";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    std::filesystem::create_directories(folder);
    const bool haveDevice = ::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    WriteFile(victim, PRECIOUS);
    struct Case {
        std::vector<std::string> args; // the output path and --force follow
        std::string target;
        std::string link; // a symbolic link to the target is given instead, when set
        std::string says;
    };
    const Case cases[] = {
        {{"export", m_survey}, fifo, "", "it is a FIFO, not a regular file"},
        {{"import", m_track}, fifo, "", "it is a FIFO, not a regular file"},
        {{"plot", m_survey}, folder, "", "it is a folder, not a regular file"},
        {{"import", m_track}, folder, "", "it is a folder, not a regular file"},
        {{"export", m_survey}, device, "", "it is a character device, not a regular file"},
        {{"export", m_survey}, folder, "to-folder", "symbolic link to a folder"},
        {{"plot", m_survey}, fifo, "to-fifo", "symbolic link to a FIFO"},
        {{"export", m_survey}, m_folder / "nothing", "to-nothing", "symbolic link to nothing"},
    };
    for (const Case& c : cases) {
        if (c.target == device && !haveDevice)
            continue; // making a device node needs privileges
        std::string path = c.target;
        if (!c.link.empty()) {
            path = m_folder / c.link;
            std::filesystem::remove(path);
            ASSERT_EQ(::symlink(c.target.c_str(), path.c_str()), 0);
        }
        const mode_t type = TypeOf(c.target), pathType = TypeOf(path);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--force", "-o", path});
        Result r = RunTool(args);
        EXPECT_EQ(r.status, 1) << path << ": " << r.out;
        EXPECT_EQ(LineCount(r.err), 1u) << r.err;
        EXPECT_NE(r.err.find("refusing to write over '" + path + "'"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(TypeOf(c.target), type) << path;
        EXPECT_EQ(TypeOf(path), pathType) << path;
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder));

    // Links planted where an export and an import once put their temporary files.
    const std::string out = m_folder / "out.csv", survey = m_folder / "new.survey";
    for (const std::string& planted :
         {out + ".part", m_folder / (".new.survey.tmp-" + std::to_string(::getpid()) + "-0")})
        ASSERT_EQ(::symlink(victim.c_str(), planted.c_str()), 0);
    EXPECT_EQ(RunTool({"export", m_survey, "-o", out}).status, 0);
    EXPECT_EQ(RunTool({"import", m_track, "-o", survey}).status, 0);
    EXPECT_EQ(ReadFile(victim), PRECIOUS);
    EXPECT_EQ(ReadFile(out).rfind("# tavproc export", 0), 0u);
    EXPECT_TRUE(tavproc::SurveyStore::IsSurveyFile(survey));
}

// "-o -" writes to standard output; a survey data file cannot go there.
TEST_F(Outputs, DashWritesToStandardOutput) {
    const std::string csv = m_folder / "day.csv", svg = m_folder / "day.svg";
    ASSERT_EQ(RunTool({"export", m_survey, "-o", csv}).status, 0);
    ASSERT_EQ(RunTool({"plot", m_survey, "-o", svg}).status, 0);
    struct Case {
        std::vector<std::string> args;
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        {{"export", m_survey, "-o", "-"}, "", ReadFile(csv)},
        {{"plot", m_survey, "-o", "-"}, "", ReadFile(svg)},
        {{"shell", m_survey}, "export -\n", ReadFile(csv)},
    };
    for (const Case& c : cases) {
        Result r = RunTool(c.args, c.input);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.out == c.expected) << c.args[0] << ": " << r.out.substr(0, 200);
        EXPECT_FALSE(std::filesystem::exists("-"));
        std::filesystem::remove("-"); // where an output named "-" was once written
        std::filesystem::remove("-.part");
    }
    Result import = RunTool({"import", m_track, "-o", "-"});
    EXPECT_EQ(import.status, 2);
    EXPECT_NE(import.err.find("a survey data file cannot go to standard output"), std::string::npos)
        << import.err;
    EXPECT_TRUE(import.out.empty()) << import.out;
    EXPECT_FALSE(std::filesystem::exists("-"));
    std::filesystem::remove("-");
}

// On a full disk every writer fails with the target and the reason in one line, and leaves no
// partial file: the target is as it was (or not there) and no temporary file is left. The disk
// is a limit on the size of the files the program writes (RLIMIT_FSIZE).
TEST_F(Outputs, FullDiskLeavesNoPartialFile) {
    const rlim_t LIMIT = 40 * 1024;
    struct Case {
        std::string what;
        std::vector<std::string> args; // run with the target's path after them
        bool existing;                 // a file is there to be replaced (--force)
    };
    const Case cases[] = {
        {"export", {"export", m_survey, "-o"}, false},
        {"export --force", {"export", m_survey, "--force", "-o"}, true},
        {"plot", {"plot", m_survey, "-o"}, false},
        {"plot --force", {"plot", m_survey, "--force", "-o"}, true},
        {"import", {"import", m_track, "-o"}, false},
        {"import --force", {"import", m_track, "--force", "-o"}, true},
        {"run's export", {"run", m_survey, m_script}, false},
    };
    const std::string target = m_folder / "out";
    WriteFile(m_script, "export " + target + "\n");
    for (const Case& c : cases) {
        std::filesystem::remove(target);
        if (c.existing)
            WriteFile(target, PRECIOUS);
        const std::vector<std::string> before = Files(m_folder.Path());
        std::vector<std::string> args = c.args;
        if (c.what != "run's export")
            args.push_back(target);
        Result r = RunExecutable(args, LIMIT);
        EXPECT_EQ(r.status, 1) << c.what << ": " << r.out;
        EXPECT_EQ(LineCount(r.err), 1u) << c.what << ": " << r.err;
        EXPECT_NE(r.err.find("'" + target + "'"), std::string::npos) << c.what << ": " << r.err;
        EXPECT_EQ(r.err.find(".tmp-"), std::string::npos) << c.what << ": " << r.err;
        EXPECT_EQ(r.out.find("wrote"), std::string::npos) << c.what << ": " << r.out;
        if (c.existing)
            EXPECT_EQ(ReadFile(target), PRECIOUS) << c.what;
        else
            EXPECT_FALSE(std::filesystem::exists(target)) << c.what;
        EXPECT_EQ(Files(m_folder.Path()), before) << c.what;
    }
    // With room, the same commands write.
    std::filesystem::remove(target);
    EXPECT_EQ(RunExecutable({"export", m_survey, "-o", target}).status, 0);
    EXPECT_EQ(ReadFile(target).rfind("# tavproc export", 0), 0u);
}

// A forced import does not replace a file that is open for editing: the edits made there would
// go to a file no longer at the path. Nor does any other forced output.
TEST_F(Outputs, ForcedOutputsRefuseAFileOpenForEditing) {
    const std::string other = m_folder / "other.survey";
    WriteFile(m_folder / "short.csv", "time,depth\n1,10\n2,11\n3,12\n");
    ASSERT_EQ(RunTool({"import", m_folder / "short.csv", "-o", other}).status, 0);
    const std::string before = ReadFile(m_survey);
    const std::vector<std::vector<std::string>> writers = {
        {"import", "--force", m_folder / "short.csv", "-o", m_survey},
        {"export", "--force", other, "-o", m_survey},
    };
    {
        ShellProcess shell(m_survey);
        shell.Send("info\n");
        ASSERT_TRUE(shell.ReadUntil("blocks: 3000")) << shell.Seen();
        for (const std::vector<std::string>& args : writers) {
            Result r = RunTool(args);
            EXPECT_EQ(r.status, 1) << args[0] << ": " << r.out;
            EXPECT_EQ(LineCount(r.err), 1u) << r.err;
            EXPECT_NE(r.err.find("refusing to replace '" + m_survey +
                                 "': it is open for editing in another program"),
                      std::string::npos)
                << r.err;
            EXPECT_TRUE(ReadFile(m_survey) == before) << args[0];
        }
        // The session goes on, and its edit is in the file at the path.
        shell.Send("select point +5\napply delete\nquit\n");
        EXPECT_EQ(shell.Finish(), 0);
        EXPECT_NE(shell.Seen().find("applied: delete"), std::string::npos) << shell.Seen();
    }
    tavproc::Series position = ReadItem(m_survey, "position");
    ASSERT_EQ(position.Size(), 3000u);
    EXPECT_EQ(position.DeletedCount(), 1u);
    EXPECT_EQ(position.deleted[5], 1);

    // Open for editing in this program.
    DAX::FileManager manager;
    DAX::FileAccess* file = manager.OpenFile(m_survey.c_str(), true, nullptr, true);
    ASSERT_NE(file, nullptr) << manager.GetLastError();
    Result r = RunTool(writers[0]);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("refusing to replace '" + m_survey + "'"), std::string::npos) << r.err;
    manager.CloseFile(file);
    // Once closed, it is replaced.
    r = RunTool(writers[0]);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(RunTool({"info", m_survey}).out.find("computation 1 'depth'"), std::string::npos);
}

namespace {

int g_signal = 0;

// Sent by the kernel when a file grows beyond RLIMIT_FSIZE: here it stands for a user's signal
// arriving while an import writes.
void RaiseChosen(int) {
    ::raise(g_signal);
}

// An import in a child of this program, interrupted by `signal` while it writes its file; the
// signal that ended it.
int InterruptedImport(const std::string& input, const std::string& output, int signal) {
    pid_t pid = ::fork();
    if (pid == 0) {
        g_signal = signal;
        // As at a terminal, where the signals end a program unless it handles them.
        ::signal(SIGINT, SIG_DFL);
        ::signal(SIGTERM, SIG_DFL);
        struct sigaction action {};
        action.sa_handler = RaiseChosen;
        ::sigaction(SIGXFSZ, &action, nullptr);
        struct rlimit limit = {64 * 1024, 64 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        RunTool({"import", input, "-o", output});
        ::_exit(0);
    }
    int wait = 0;
    if (::waitpid(pid, &wait, 0) != pid)
        return -1;
    return WIFSIGNALED(wait) ? WTERMSIG(wait) : 0;
}

} // namespace

// SIGINT and SIGTERM during an import end it without leaving its temporary files (the file and
// SQLite's logs beside it).
TEST_F(Outputs, InterruptedImportRemovesItsTemporaries) {
    const std::vector<std::string> before = Files(m_folder.Path());
    for (int signal : {SIGINT, SIGTERM}) {
        EXPECT_EQ(InterruptedImport(m_track, m_folder / "new.survey", signal), signal);
        EXPECT_EQ(Files(m_folder.Path()), before) << strsignal(signal);
    }
}

// What an import killed outright left is removed by the next import to the same path; the
// temporary files of a program still running, and those beside other paths, stay.
TEST_F(Outputs, ImportRemovesTemporariesThatEndedProgramsLeft) {
    const std::string target = m_folder / "new.survey";
    ASSERT_EQ(InterruptedImport(m_track, target, SIGKILL), SIGKILL);
    std::size_t left = 0;
    for (const std::string& name : Files(m_folder.Path()))
        left += name.rfind(".new.survey.tmp-", 0) == 0;
    ASSERT_GT(left, 0u); // the killed import left its temporary file
    const std::string running = ".new.survey.tmp-1-abcdefABCDEF"; // process 1 runs
    const std::string beside = ".other.survey.tmp-999999999-abcdef";
    WriteFile(m_folder / running, "");
    WriteFile(m_folder / beside, "");

    Result r = RunTool({"import", m_track, "-o", target});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> expected = {beside, running, "day.survey", "new.survey", "track.csv"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Files(m_folder.Path()), expected);
}
