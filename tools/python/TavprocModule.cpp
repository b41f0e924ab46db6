// The compiled half of the Python module `tavproc`: survey data files opened or imported
// through SurveyStore, their items read through SeriesReader, edits made by EditRunner from
// plans read by EditPlanParser, exports written by CsvExporter. Nothing here edits data itself.
// The pure-Python half (tavproc/__init__.py) adds the time conversions and pandas.

#include "host/FileAccess.h"
#include "toolkit/common/OutputFile.h"
#include "toolkit/common/SurveyLayout.h"
#include "toolkit/common/TimeText.h"
#include "toolkit/common/UtmProjection.h"
#include "toolkit/edit/EditPlan.h"
#include "toolkit/edit/EditPlanParser.h"
#include "toolkit/edit/EditRunner.h"
#include "toolkit/edit/PlanJob.h"
#include "toolkit/import/ImportWriter.h"
#include "toolkit/import/Importer.h"
#include "toolkit/report/CsvExporter.h"
#include "toolkit/report/InfoReport.h"
#include "toolkit/report/QcRules.h"
#include "toolkit/survey/SeriesReader.h"
#include "toolkit/survey/SurveyStore.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace py = pybind11;

namespace tavproc {
namespace {

// Raised as tavproc.Error: the message says what failed and why.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The words of a rule rather than a selection: "where EXPR", or a detector (the shell's "find"
// word may stand before it).
bool IsRule(std::vector<std::string>& words) {
    if (!words.empty() && words[0] == "find")
        words.erase(words.begin());
    if (words.empty())
        return false;
    for (const char* first : {"where", "spikes", "jumps", "repeats", "stuck"})
        if (words[0] == first)
            return true;
    return false;
}

ImportOptions MakeImportOptions(const std::string& format, const std::string& zone,
                                const std::string& date, bool loggerClock,
                                const std::string& dateOrder) {
    ImportOptions options;
    if (!format.empty() && format != "nmea" && format != "csv" && format != "tide")
        throw Error("format '" + format + "' is not one of nmea, csv, tide");
    if (!dateOrder.empty() && dateOrder != "dmy" && dateOrder != "mdy")
        throw Error("date_order '" + dateOrder + "' is not dmy or mdy");
    options.format = format;
    options.loggerClock = loggerClock;
    options.dateOrder = dateOrder;
    if (!zone.empty()) {
        int z = 0;
        std::optional<bool> north;
        if (!UtmProjection::ParseZone(zone, z, north))
            throw Error("zone '" + zone + "' is not a UTM zone (1 to 60, then N or S)");
        options.zone = z;
        options.north = north;
    }
    if (!date.empty()) {
        double t = 0.0;
        if (date.size() != 10 || !TimeText::ParseIso(date, t))
            throw Error("date '" + date + "' is not a date YYYY-MM-DD");
        options.date = static_cast<long long>(t / 86400.0);
    }
    return options;
}

// An array that owns the vector it shows: the numbers are read once from the file, and the
// array is their only holder.
template <typename T>
py::array Own(std::vector<T>&& data, std::vector<py::ssize_t> shape, py::dtype dtype) {
    auto* held = new std::vector<T>(std::move(data));
    py::capsule owner(held, [](void* p) { delete static_cast<std::vector<T>*>(p); });
    std::vector<py::ssize_t> strides(shape.size(), static_cast<py::ssize_t>(sizeof(T)));
    for (std::size_t i = shape.size(); i-- > 1;)
        strides[i - 1] = strides[i] * shape[i];
    return py::array(dtype, shape, strides, held->data(), owner);
}

py::dict Report(const EditReport& report) {
    py::dict d;
    d["what"] = report.what;
    d["changed"] = report.changed;
    d["kept"] = report.kept;
    d["blocks"] = report.count.changed;
    d["added"] = report.count.added;
    d["removed"] = report.count.removed;
    return d;
}

// One survey data file open in this process: on disk for editing or reading, or an input
// file imported into memory.
class Survey {
public:
    static std::unique_ptr<Survey> Open(const std::string& path, bool readOnly) {
        auto survey = std::unique_ptr<Survey>(new Survey());
        std::string error;
        bool opened = readOnly ? survey->m_store.OpenForReading(path, error)
                               : survey->m_store.Open(path, error);
        if (!opened)
            throw Error(error);
        survey->m_readOnly = readOnly;
        survey->Start();
        return survey;
    }

    static std::unique_ptr<Survey> Import(const std::string& path, const std::string& output,
                                          bool force, const ImportOptions& options) {
        auto survey = std::unique_ptr<Survey>(new Survey());
        std::string error;
        if (SurveyStore::IsSurveyFile(path))
            throw Error("'" + path + "' is a survey data file already (tavproc.open opens it)");
        ImportData data;
        if (!Importer::ImportFile(path, options, data, error))
            throw Error(error);
        survey->m_summary = data.Summary();
        SurveyStore& store = survey->m_store;
        if (output.empty()) {
            if (!store.CreateInMemory(path, error))
                throw Error(error);
            if (!ImportWriter::Write(data, *store.Access(), error))
                throw Error(error);
            survey->m_imported = true;
        } else {
            OutputRules rules;
            rules.force = force;
            rules.Keep(path, "the file this import reads");
            if (!store.Create(output, rules, error))
                throw Error(error);
            if (!ImportWriter::Write(data, *store.Access(), error)) {
                error = store.NamingTarget(error);
                store.Abort();
                throw Error(error);
            }
            if (!store.Commit(error) || !store.Open(output, error))
                throw Error(error);
        }
        survey->Start();
        return survey;
    }

    void Close() {
        m_runner.reset();
        m_store.Close();
    }

    const std::string& Path() const { return m_store.Path(); }
    bool ReadOnly() const { return m_readOnly; }
    bool InMemory() const { return m_imported; }
    const std::string& Summary() const { return m_summary; }

    py::list Items() const {
        const DAX::FileAccess& file = Access();
        py::list items;
        for (const CDataId& id : file.GetItemIds()) {
            const ItemSchema* schema = file.GetItemSchema(id);
            py::dict item;
            item["name"] = file.GetItemName(id).str();
            item["ref"] = SurveyLayout::Reference(id);
            item["kind"] = id.IsComputation() ? "edited" : id.IsDevice() ? "recorded" : "source";
            py::list elements;
            if (schema)
                for (const ItemSchema::Element& e : schema->GetElements())
                    elements.append(e.name.str());
            item["elements"] = elements;
            item["position"] = schema && schema->HasPosition();
            item["blocks"] = file.GetBlockCount(id);
            item["deleted"] = file.GetDeletedCount(id);
            items.append(item);
        }
        return items;
    }

    // The item's blocks as arrays of their own: times (seconds since 1970), values (a row a
    // block, a column an element), the deleted marks, and the element names.
    py::tuple Blocks(const std::string& item) const {
        CDataId id = Find(item);
        Series s;
        std::string error;
        if (!SeriesReader::Read(Access(), id, s, error))
            throw Error(error);
        const auto n = static_cast<py::ssize_t>(s.Size());
        const auto width = static_cast<py::ssize_t>(s.width);
        py::list elements;
        for (const std::string& e : s.elements)
            elements.append(e);
        py::array times = Own(std::move(s.times), {n}, py::dtype::of<double>());
        py::array values = Own(std::move(s.values), {n, width}, py::dtype::of<double>());
        py::array deleted = Own(std::move(s.deleted), {n}, py::dtype("bool"));
        return py::make_tuple(times, values, deleted, elements, s.name);
    }

    py::dict Apply(const std::vector<std::string>& edit,
                   const std::vector<std::vector<std::string>>& selections, const std::string& item,
                   bool recordedOk) {
        EditPlan plan;
        plan.item = item;
        plan.recordedOk = recordedOk;
        std::string error;
        for (std::vector<std::string> words : selections) {
            // A rule's words (as the shell's "where" and "find" take them) pick by what the
            // blocks hold; the edit takes the blocks both the rules and the selections pick.
            if (IsRule(words)) {
                QcRule rule;
                if (!QcRules::Parse(words, rule, error))
                    throw Error(error);
                plan.rules.push_back(rule);
                continue;
            }
            SelectionPlan s;
            if (!EditPlanParser::ParseSelection(words, s, error))
                throw Error(error);
            plan.selections.push_back(s);
        }
        if (plan.selections.empty() && plan.rules.empty())
            throw Error("an edit needs a selection or a rule");
        if (!EditPlanParser::ParseProcessor(edit, plan.processor, error))
            throw Error(error);
        EditReport report;
        if (!Runner().Apply(plan, report, error))
            throw Error(error);
        return Report(report);
    }

    py::dict Undo() {
        EditReport report;
        std::string error;
        if (!Runner().Undo(report, error))
            throw Error(error);
        return Report(report);
    }

    py::dict Redo() {
        EditReport report;
        std::string error;
        if (!Runner().Redo(report, error))
            throw Error(error);
        return Report(report);
    }

    bool CanUndo() const { return m_runner && m_runner->CanUndo(); }
    bool CanRedo() const { return m_runner && m_runner->CanRedo(); }

    std::string Export(const std::vector<std::string>& items, bool isoTime, bool skipDeleted,
                       const std::string& output, bool force) const {
        ExportOptions options;
        options.items = items;
        options.isoTime = isoTime;
        options.skipDeleted = skipDeleted;
        std::string error;
        if (output.empty()) {
            std::ostringstream out;
            if (!CsvExporter::Write(Access(), Path(), options, out, error))
                throw Error(error);
            return out.str();
        }
        OutputRules rules;
        rules.force = force;
        rules.KeepSurvey(Path(), "the survey data file being exported");
        OutputFile file;
        if (!file.Open(output, rules, error))
            throw Error(error);
        const bool written = CsvExporter::Write(Access(), Path(), options, file.Stream(), error);
        if ((!written && file.Stream().good()) || !file.Commit(error))
            throw Error(error);
        return std::string();
    }

    std::string Info() const {
        std::string report, error;
        if (!InfoReport::Describe(Access(), Path(), report, error))
            throw Error(error);
        return report;
    }

private:
    Survey() = default;

    void Start() {
        if (!m_readOnly)
            m_runner = std::make_unique<EditRunner>(*m_store.Access(), m_store.Path());
    }

    const DAX::FileAccess& Access() const {
        if (!m_store.Access())
            throw Error("the survey data file is closed");
        return *m_store.Access();
    }

    EditRunner& Runner() {
        if (!m_store.Access())
            throw Error("the survey data file is closed");
        if (!m_runner)
            throw Error("'" + Path() + "' is open for reading only");
        return *m_runner;
    }

    CDataId Find(const std::string& item) const {
        const DAX::FileAccess& file = Access();
        std::string error;
        CDataId id = item.empty() ? SurveyLayout::PositionItem(file)
                                  : SurveyLayout::FindItem(file, item, Path(), error);
        if (!id.IsValid() && item.empty() && SurveyLayout::EditedItems(file).size() == 1)
            id = SurveyLayout::EditedItems(file).front();
        if (!id.IsValid())
            throw Error(item.empty() ? "no item 'position' in " + Path() + " (give the item)"
                                     : error);
        return id;
    }

    // Declared first so that it is destroyed last: the runner holds the file's access.
    SurveyStore m_store;
    std::unique_ptr<EditRunner> m_runner;
    std::string m_summary;
    bool m_readOnly = false;
    bool m_imported = false;
};

py::dict RunPlan(const std::string& plan, const std::string& planName, const std::string& path,
                 const std::string& outputDir, bool force, const ImportOptions& options) {
    PlanJobOptions job;
    job.outputDir = outputDir;
    job.force = force;
    job.import = options;
    PlanJobResult r = PlanJob::Run(plan, planName, path, job);
    py::dict d;
    d["file"] = r.file;
    d["ok"] = r.ok;
    d["error"] = r.error;
    d["output"] = r.output;
    d["edits"] = r.edits;
    d["changed"] = r.changed;
    return d;
}

} // namespace
} // namespace tavproc

PYBIND11_MODULE(_tavproc, m) {
    using namespace tavproc;
    m.doc() = "survey data files edited through TavProcessors (the compiled half of tavproc)";
    py::register_exception<Error>(m, "Error", PyExc_RuntimeError);

    py::class_<ImportOptions>(m, "ImportOptions");
    m.def("import_options", &MakeImportOptions, py::arg("format") = "", py::arg("zone") = "",
          py::arg("date") = "", py::arg("logger_clock") = false, py::arg("date_order") = "");

    py::class_<Survey>(m, "Survey")
        .def_static("open", &Survey::Open, py::arg("path"), py::arg("read_only") = false)
        .def_static("import_file", &Survey::Import, py::arg("path"), py::arg("output"),
                    py::arg("force"), py::arg("options"))
        .def("close", &Survey::Close)
        .def_property_readonly("path", &Survey::Path)
        .def_property_readonly("read_only", &Survey::ReadOnly)
        .def_property_readonly("in_memory", &Survey::InMemory)
        .def_property_readonly("import_summary", &Survey::Summary)
        .def("items", &Survey::Items)
        .def("blocks", &Survey::Blocks, py::arg("item") = "")
        .def("apply", &Survey::Apply, py::arg("edit"), py::arg("selections"), py::arg("item") = "",
             py::arg("recorded_ok") = false)
        .def("undo", &Survey::Undo)
        .def("redo", &Survey::Redo)
        .def_property_readonly("can_undo", &Survey::CanUndo)
        .def_property_readonly("can_redo", &Survey::CanRedo)
        .def("export", &Survey::Export, py::arg("items"), py::arg("iso_time"),
             py::arg("skip_deleted"), py::arg("output"), py::arg("force"))
        .def("info", &Survey::Info);

    m.def("check_selection", [](const std::vector<std::string>& words) {
        SelectionPlan s;
        std::string error;
        if (!EditPlanParser::ParseSelection(words, s, error))
            throw Error(error);
        return s.Describe();
    });
    m.def("check_rule", [](std::vector<std::string> words) {
        QcRule rule;
        std::string error;
        if (!IsRule(words) || !QcRules::Parse(words, rule, error))
            throw Error(error.empty() ? "no rule given (where EXPR, spikes [K], jumps D, repeats, "
                                        "stuck N)"
                                      : error);
        return rule.Describe();
    });
    m.def("check_edit", [](const std::vector<std::string>& words) {
        ProcessorPlan p;
        std::string error;
        if (!EditPlanParser::ParseProcessor(words, p, error))
            throw Error(error);
        return p.Describe();
    });
    m.def("split_words", &EditPlanParser::SplitWords);
    m.def("run_plan", &RunPlan, py::arg("plan"), py::arg("plan_name"), py::arg("path"),
          py::arg("output_dir"), py::arg("force"), py::arg("options"));
}
