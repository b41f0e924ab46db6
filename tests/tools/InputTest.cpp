// How inputs are read: line ends, streams (FIFOs, pipes, standard input) and the progress of a
// reading.
#include "ToolTestSupport.h"

#include "toolkit/import/LineReader.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using tavproc::ImportData;
using tavproc::LineReader;
using tavproc::RejectReason;
using tooltest::Lines;
using tooltest::ReadFile;
using tooltest::WriteFile;

namespace {

std::vector<std::string> AllLines(LineReader& reader) {
    std::vector<std::string> lines;
    std::string_view line;
    while (reader.Next(line))
        lines.emplace_back(line);
    return lines;
}

// Five epochs of GGA and RMC, a minute apart; the third GGA has a bad checksum.
std::string Log(const std::string& end) {
    std::string log;
    for (int i = 0; i < 5; ++i) {
        char gga[128], rmc[128];
        std::snprintf(gga, sizeof gga,
                      "GPGGA,08%02d00.00,5427.0000,N,01015.0000,E,1,12,0.8,12.3,M,,M,,", i);
        std::snprintf(rmc, sizeof rmc,
                      "GPRMC,08%02d00.00,A,5427.0000,N,01015.0000,E,4.9,0.0,110624,,,A", i);
        for (const char* body : {gga, rmc}) {
            unsigned char sum = 0;
            for (const char* c = body; *c; ++c)
                sum ^= static_cast<unsigned char>(*c);
            if (i == 2 && body == gga)
                sum ^= 1;
            char tail[8];
            std::snprintf(tail, sizeof tail, "*%02X", sum);
            log += std::string("$") + body + tail + end;
        }
    }
    return log;
}

// A writer of a FIFO on a thread of its own: it opens the FIFO (which waits for a reader),
// writes the text in small pieces and closes it.
class FifoWriter {
public:
    FifoWriter(const std::string& path, std::string text)
        : m_thread([path, text = std::move(text)] {
              int fd = ::open(path.c_str(), O_WRONLY);
              if (fd < 0)
                  return;
              for (std::size_t at = 0; at < text.size(); at += 100)
                  if (::write(fd, text.data() + at, std::min<std::size_t>(100, text.size() - at)) <
                      0)
                      break;
              ::close(fd);
          }) {}
    ~FifoWriter() { m_thread.join(); }

private:
    std::thread m_thread;
};

// Runs a shell command line; its exit status.
int Shell(const std::string& command) {
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

// A line ends at LF, CRLF or, in a text that ends its lines so, CR; a lone CR in a text of LF
// lines stays in its line, so that the line numbers are those other tools count.
TEST(LineReader, EndsLinesAtLfCrlfAndCr) {
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"a\nb\n", {"a", "b"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\rb\r", {"a", "b"}},
        {"a\rb", {"a", "b"}},
        {"a\r\rb\r", {"a", "", "b"}},
        {"a\rb\rc\n", {"a", "b", "c"}},             // CR lines with one LF at the end
        {"a\r\nb\nc\r\n", {"a", "b", "c"}},         // CRLF and LF mixed
        {"a\x01\r\x02\nb\n", {"a\x01\r\x02", "b"}}, // a CR among binary bytes of an LF text
        {"", {}},
    };
    for (const Case& c : cases) {
        LineReader reader;
        reader.SetText(c.text);
        EXPECT_EQ(AllLines(reader), c.lines) << c.text;
        EXPECT_EQ(reader.LineNumber(), c.lines.size()) << c.text;
    }
}

// Long texts: each line with its number, also past the lines after which the progress is told;
// the CR and LF bytes of a text are counted exactly, so that a text of CR lines with one LF line
// fewer is read by CR, and with as many LF lines is read by LF (its lone CRs inside its lines).
TEST(LineReader, ReadsLongTextsLineByLine) {
    struct Case {
        std::string name;
        std::string text;
        std::vector<std::string> lines;
    };
    std::vector<Case> cases(4);
    cases[0].name = "CRLF, no line end at the end";
    cases[1].name = "LF with an empty line at every 1000th";
    for (int i = 0; i < 40000; ++i) {
        const std::string line = "line " + std::to_string(i);
        cases[0].text += line + (i + 1 < 40000 ? "\r\n" : "");
        cases[0].lines.push_back(line);
        const std::string other = i % 1000 == 999 ? "" : line;
        cases[1].text += other + "\n";
        cases[1].lines.push_back(other);
    }
    for (int crs : {3001, 3000}) {
        Case& c = cases[crs == 3001 ? 2 : 3];
        c.name = std::to_string(crs) + " CR lines, 3000 LF lines";
        std::string joined = "xyz"; // the LF reading: the CR lines and the first LF line as one
        for (int i = 0; i < crs; ++i) {
            c.text += (i == 0 ? "xyz" : "") + std::to_string(i) + "\r";
            joined += std::to_string(i) + "\r";
            if (crs == 3001)
                c.lines.push_back((i == 0 ? "xyz" : "") + std::to_string(i));
        }
        for (int i = 0; i < 3000; ++i) {
            c.text += "b" + std::to_string(i) + "\n";
            if (crs == 3001)
                c.lines.push_back("b" + std::to_string(i));
            else
                c.lines.push_back(i == 0 ? joined + "b0" : "b" + std::to_string(i));
        }
    }
    for (const Case& c : cases) {
        LineReader reader;
        reader.SetText(c.text);
        std::string_view line;
        std::size_t n = 0;
        while (reader.Next(line)) {
            ASSERT_LT(n, c.lines.size()) << c.name;
            ASSERT_EQ(line, c.lines[n]) << c.name << " line " << n + 1;
            ASSERT_EQ(reader.LineNumber(), ++n) << c.name;
        }
        EXPECT_EQ(n, c.lines.size()) << c.name;
    }
}

// Each importer reads a text the same whatever its line ends: the same records, rejects at the
// same lines.
TEST(Importer, ReadsCrLfCrlfLineEndsAlike) {
    struct Case {
        std::string format;
        std::string text; // with LF line ends
        std::size_t records;
        RejectReason reason;
        std::vector<std::size_t> lines;
    };
    const Case cases[] = {
        // position, speed and course of five epochs, the altitude of the four good GGA
        {"nmea", Log("\n"), 5 + 5 + 5 + 4, RejectReason::BadChecksum, {5}},
        {"csv",
         "time,depth\n1718092800,5\n1718092801,x\n1718092802,7\n",
         2,
         RejectReason::Garbled,
         {3}},
        {"tide",
         "Station Date Time WL Sigma I L\n1 30/01/2000 00:00 0.5 0.01 0 0\n"
         "1 30/01/2000 01:00 0.6 0.01 0 0\n1 30/01/2000 00:30 0.6 0.01 0 0\n",
         2,
         RejectReason::TimeBackwards,
         {4}},
    };
    for (const Case& c : cases) {
        for (const std::string end : {"\n", "\r\n", "\r"}) {
            std::string text;
            for (char ch : c.text)
                text += ch == '\n' ? end : std::string(1, ch);
            ImportData data = tooltest::Import(text, c.format);
            EXPECT_EQ(data.Records(), c.records) << c.format << " " << end.size();
            EXPECT_EQ(Lines(data, c.reason), c.lines) << c.format << " " << end.size();
            EXPECT_EQ(data.rejects.Total(), c.lines.size()) << c.format << " " << end.size();
        }
    }
}

// A FIFO is read as a stream to its end (its size says nothing), whether its writer is there
// when the import opens it or comes later: then the import waits for it, as `cat` does, and says
// so first.
TEST(LineReader, ReadsAFifoToItsEndAndWaitsForItsWriter) {
    ::signal(SIGPIPE, SIG_IGN); // a reader that stops early must fail the test, not end it
    tooltest::TempFolder folder;
    const std::string fifo = folder / "log.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
    const std::string log = Log("\r\n");
    {
        FifoWriter writer(fifo, log);
        ImportData data;
        std::string error;
        ASSERT_TRUE(tavproc::Importer::ImportFile(fifo, tavproc::ImportOptions(), data, error))
            << error;
        EXPECT_EQ(data.Fixes(), 5u);
        EXPECT_EQ(data.counts.lines, 10u);
    }
    // No writer yet: the reader says it waits; the writer comes only once it has said so.
    std::unique_ptr<FifoWriter> late;
    int waited = 0;
    LineReader reader;
    std::string error;
    ASSERT_TRUE(reader.Open(fifo, error, [&] {
        ++waited;
        late = std::make_unique<FifoWriter>(fifo, log);
    })) << error;
    late.reset();
    EXPECT_EQ(waited, 1);
    EXPECT_EQ(reader.Text(), log);
}

// A pipe through /dev/stdin or '-' is read whole, by import and by the commands that import
// on the fly; '-' needs the name of the file to write.
TEST(ToolApp, ImportsStandardInputAndPipes) {
    tooltest::TempFolder folder;
    const std::string log = folder.Write("day.nmea", Log("\n"));
    const std::string tool = TAVPROC_EXE;
    struct Case {
        std::string command;
        int status;
        std::string output; // a file the command writes, or empty
        std::string says;   // in what it prints
    };
    const Case cases[] = {
        {"cat " + log + " | " + tool + " import /dev/stdin -o " + folder / "a.survey", 0,
         folder / "a.survey", "position: 5 fixes"},
        {"cat " + log + " | " + tool + " import - -o " + folder / "b.survey", 0,
         folder / "b.survey", "standard input: NMEA 0183, 10 lines"},
        {tool + " import - -o " + folder / "c.survey" + " < " + log, 0, folder / "c.survey",
         "position: 5 fixes"},
        {"cat " + log + " | " + tool + " import --check -", 0, "", "position: 5 fixes"},
        {"cat " + log + " | " + tool + " import -", 2, "", "needs the survey file to write: -o"},
        {"true | " + tool + " import --check /dev/stdin", 1, "", "'/dev/stdin' is empty"},
        {"cat " + log + " | " + tool + " info /dev/stdin", 0, "", "blocks: 5, deleted: 0"},
        {"cat " + log + " | " + tool + " export /dev/stdin --item speed --time seconds", 0, "",
         "1718092920.000000,2.52077"},
    };
    for (const Case& c : cases) {
        std::string out = folder / "out", err = folder / "err";
        EXPECT_EQ(Shell(c.command + " > " + out + " 2> " + err), c.status) << c.command;
        std::string said = ReadFile(out) + ReadFile(err);
        EXPECT_NE(said.find(c.says), std::string::npos) << c.command << ": " << said;
        if (c.output.empty())
            continue;
        tooltest::Result info = tooltest::RunTool({"info", c.output});
        EXPECT_EQ(info.status, 0) << info.err;
        EXPECT_NE(info.out.find("blocks: 5, deleted: 0"), std::string::npos) << info.out;
    }
}

// The progress of a reading runs once from 0 to 1, also where an importer looks through the
// text before it reads it (a log without dates, tide records without a day/month order).
TEST(Importer, ProgressRunsOnceToTheEnd) {
    tooltest::TempFolder folder;
    std::string nmea, tide = "Station Date Time WL Sigma I L\n";
    for (int i = 0; i < 40000; ++i) {
        char line[128];
        std::snprintf(line, sizeof line,
                      "$GPGGA,%02d%02d%02d.00,5427.0000,N,01015.0000,E,1,12,0.8,12.3,M,,M,,\n",
                      i / 3600 % 24, i / 60 % 60, i % 60);
        nmea += line;
        std::snprintf(line, sizeof line, "1 %02d/01/2000 %02d:%02d 0.5 0.01 0 0\n",
                      1 + i / 1440 % 28, i / 60 % 24, i % 60);
        tide += line;
    }
    for (const auto& [name, text] :
         {std::pair<std::string, std::string>{"log.nmea", nmea}, {"gauge.txt", tide}}) {
        std::vector<double> seen;
        ImportData data;
        std::string error;
        tavproc::Importer::ImportFile(folder.Write(name, text), tavproc::ImportOptions(), data,
                                      error, [&seen](double f) { seen.push_back(f); });
        ASSERT_GE(seen.size(), 2u) << name;
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << name;
        EXPECT_GT(seen.front(), 0.0) << name;
        EXPECT_EQ(seen.back(), 1.0) << name;
        EXPECT_EQ(std::count(seen.begin(), seen.end(), 1.0), 1) << name;
    }
}
