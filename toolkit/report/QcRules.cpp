#include "toolkit/report/QcRules.h"

#include "toolkit/common/FixQuality.h"
#include "toolkit/common/TimeText.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace tavproc {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

std::string Number(double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", v);
    return buffer;
}

double Median(std::vector<double>& v) {
    const std::size_t n = v.size();
    std::nth_element(v.begin(), v.begin() + n / 2, v.end());
    double upper = v[n / 2];
    if (n % 2)
        return upper;
    double lower = *std::max_element(v.begin(), v.begin() + n / 2);
    return 0.5 * (lower + upper);
}

// Names of the rules beside the quality fields and the measures.
const char* const OWN_NAMES[] = {"x", "y", "value", "filled"};

} // namespace

// ---- rules ---------------------------------------------------------------------------------

const char* QcRule::Name() const {
    switch (kind) {
    case Kind::Where:
        return "where";
    case Kind::Spikes:
        return "spikes";
    case Kind::Jumps:
        return "jumps";
    case Kind::Repeats:
        return "repeats";
    case Kind::Stuck:
        return "stuck";
    }
    return "";
}

std::string QcRule::Describe() const {
    switch (kind) {
    case Kind::Where:
        return "where " + expression;
    case Kind::Repeats:
        return "repeats";
    default:
        return std::string(Name()) + " " + Number(amount);
    }
}

std::size_t QcFinding::Count() const {
    return static_cast<std::size_t>(std::count(picked.begin(), picked.end(), 1));
}

// ---- expressions ---------------------------------------------------------------------------

struct QcExpression::Node {
    enum class Kind { And, Or, Not, Compare };
    Kind kind = Kind::Compare;
    std::unique_ptr<Node> left, right;
    // Compare: each side a slot in Names() or a number.
    int leftSlot = -1, rightSlot = -1;
    double leftNumber = 0.0, rightNumber = 0.0;
    std::string op;

    bool Evaluate(const double* values) const {
        switch (kind) {
        case Kind::And:
            return left->Evaluate(values) && right->Evaluate(values);
        case Kind::Or:
            return left->Evaluate(values) || right->Evaluate(values);
        case Kind::Not:
            return !left->Evaluate(values);
        case Kind::Compare:
            break;
        }
        const double a = leftSlot >= 0 ? values[leftSlot] : leftNumber;
        const double b = rightSlot >= 0 ? values[rightSlot] : rightNumber;
        if (std::isnan(a) || std::isnan(b))
            return false;
        if (op == ">")
            return a > b;
        if (op == ">=")
            return a >= b;
        if (op == "<")
            return a < b;
        if (op == "<=")
            return a <= b;
        if (op == "==")
            return a == b;
        return a != b;
    }
};

namespace {

struct Token {
    enum class Kind { Name, Number, Op, Open, Close, End };
    Kind kind = Kind::End;
    std::string text;
    double number = 0.0;
    std::size_t at = 0; // position, from 1
};

// Splits an expression into tokens; false with the position of a character it cannot read.
bool Tokens(const std::string& s, std::vector<Token>& tokens, std::string& error) {
    std::size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        Token t;
        t.at = i + 1;
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            std::size_t j = i;
            while (j < s.size() && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '_'))
                ++j;
            t.kind = Token::Kind::Name;
            t.text = s.substr(i, j - i);
            for (char& ch : t.text)
                ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            i = j;
        } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '.' ||
                   ((c == '-' || c == '+') && i + 1 < s.size() &&
                    (std::isdigit(static_cast<unsigned char>(s[i + 1])) || s[i + 1] == '.'))) {
            const char* begin = s.c_str() + i;
            char* end = nullptr;
            t.number = std::strtod(begin, &end);
            if (end == begin || !std::isfinite(t.number)) {
                error = "at " + std::to_string(i + 1) + ": '" + std::string(1, c) +
                        "' does not start a number";
                return false;
            }
            t.kind = Token::Kind::Number;
            t.text = s.substr(i, static_cast<std::size_t>(end - begin));
            i += static_cast<std::size_t>(end - begin);
            if (i < s.size() && (std::isalpha(static_cast<unsigned char>(s[i])) || s[i] == '_')) {
                error = "at " + std::to_string(i + 1) + ": '" + std::string(1, s[i]) +
                        "' after the number " + t.text;
                return false;
            }
        } else if (c == '(' || c == ')') {
            t.kind = c == '(' ? Token::Kind::Open : Token::Kind::Close;
            t.text = std::string(1, c);
            ++i;
        } else if (c == '<' || c == '>' || c == '=' || c == '!') {
            std::size_t n = i + 1 < s.size() && s[i + 1] == '=' ? 2 : 1;
            t.text = s.substr(i, n);
            if (t.text == "=" || t.text == "!") {
                error = "at " + std::to_string(i + 1) + ": '" + t.text + "' is no comparison (" +
                        (c == '=' ? "write ==" : "write !=") + ")";
                return false;
            }
            t.kind = Token::Kind::Op;
            i += n;
        } else {
            error = "at " + std::to_string(i + 1) + ": '" + std::string(1, c) +
                    "' is not part of an expression";
            return false;
        }
        tokens.push_back(t);
    }
    Token end;
    end.at = s.size() + 1;
    tokens.push_back(end);
    return true;
}

std::string Shown(const Token& t) {
    return t.kind == Token::Kind::End ? std::string("the end") : "'" + t.text + "'";
}

bool IsKnownName(const std::string& name) {
    if (FixQuality::Find(name) >= 0 || TrackMeasures::Find(name) >= 0 || name == "sats")
        return true;
    for (const char* own : OWN_NAMES)
        if (name == own)
            return true;
    return false;
}

std::string KnownNames() {
    std::string text;
    for (int f = 0; f < FixQuality::Count; ++f)
        text += std::string(text.empty() ? "" : ", ") + FixQuality::Name(f);
    for (int m = 0; m < TrackMeasures::Count; ++m)
        text += std::string(", ") + TrackMeasures::Name(m);
    for (const char* own : OWN_NAMES)
        text += std::string(", ") + own;
    return text;
}

class ExpressionParser {
public:
    ExpressionParser(const std::vector<Token>& tokens, std::vector<std::string>& names)
        : m_tokens(tokens), m_names(names) {}

    std::unique_ptr<QcExpression::Node> Parse(std::string& error) {
        auto node = Or(error);
        if (node && Peek().kind != Token::Kind::End) {
            error = "at " + std::to_string(Peek().at) + ": " + Shown(Peek()) +
                    " after a whole comparison (join comparisons with 'and' or 'or')";
            return nullptr;
        }
        return node;
    }

private:
    using Node = QcExpression::Node;

    const Token& Peek() const { return m_tokens[m_at]; }
    const Token& Take() { return m_tokens[m_at++]; }
    bool IsWord(const char* word) const {
        return Peek().kind == Token::Kind::Name && Peek().text == word;
    }

    std::unique_ptr<Node> Join(Node::Kind kind, std::unique_ptr<Node> a, std::unique_ptr<Node> b) {
        auto n = std::make_unique<Node>();
        n->kind = kind;
        n->left = std::move(a);
        n->right = std::move(b);
        return n;
    }

    std::unique_ptr<Node> Or(std::string& error) {
        auto left = And(error);
        while (left && IsWord("or")) {
            Take();
            auto right = And(error);
            if (!right)
                return nullptr;
            left = Join(Node::Kind::Or, std::move(left), std::move(right));
        }
        return left;
    }

    std::unique_ptr<Node> And(std::string& error) {
        auto left = Unary(error);
        while (left && IsWord("and")) {
            Take();
            auto right = Unary(error);
            if (!right)
                return nullptr;
            left = Join(Node::Kind::And, std::move(left), std::move(right));
        }
        return left;
    }

    std::unique_ptr<Node> Unary(std::string& error) {
        if (IsWord("not")) {
            Take();
            auto inner = Unary(error);
            if (!inner)
                return nullptr;
            auto n = std::make_unique<Node>();
            n->kind = Node::Kind::Not;
            n->left = std::move(inner);
            return n;
        }
        if (Peek().kind == Token::Kind::Open) {
            const Token open = Take();
            auto inner = Or(error);
            if (!inner)
                return nullptr;
            if (Peek().kind != Token::Kind::Close) {
                error = "at " + std::to_string(Peek().at) + ": " + Shown(Peek()) +
                        " where ')' closes the '(' at " + std::to_string(open.at);
                return nullptr;
            }
            Take();
            return inner;
        }
        return Compare(error);
    }

    // One side of a comparison: a known name or a number.
    bool Operand(const char* where, int& slot, double& number, std::string& error) {
        const Token& t = Peek();
        if (t.kind == Token::Kind::Number) {
            Take();
            slot = -1;
            number = t.number;
            return true;
        }
        if (t.kind == Token::Kind::Name && t.text != "and" && t.text != "or" && t.text != "not") {
            if (!IsKnownName(t.text)) {
                error = "at " + std::to_string(t.at) + ": no field or measure '" + t.text +
                        "' (known: " + KnownNames() + ")";
                return false;
            }
            Take();
            const std::string name = t.text == "sats" ? "satellites" : t.text;
            auto it = std::find(m_names.begin(), m_names.end(), name);
            slot = static_cast<int>(it - m_names.begin());
            if (it == m_names.end())
                m_names.push_back(name);
            return true;
        }
        error =
            "at " + std::to_string(t.at) + ": a name or a number " + where + ", not " + Shown(t);
        return false;
    }

    std::unique_ptr<Node> Compare(std::string& error) {
        auto n = std::make_unique<Node>();
        const bool first = m_at == 0;
        if (!Operand(first ? "to begin with" : "to compare", n->leftSlot, n->leftNumber, error))
            return nullptr;
        const Token& op = Peek();
        if (op.kind != Token::Kind::Op) {
            error = "at " + std::to_string(op.at) + ": a comparison (<, <=, >, >=, ==, !=) " +
                    "after '" + m_tokens[m_at - 1].text + "', not " + Shown(op);
            return nullptr;
        }
        Take();
        n->op = op.text;
        if (!Operand(("after '" + op.text + "'").c_str(), n->rightSlot, n->rightNumber, error))
            return nullptr;
        if (n->leftSlot < 0 && n->rightSlot < 0) {
            error = "at " + std::to_string(op.at) + ": '" + op.text +
                    "' compares two numbers: name a field or measure";
            return nullptr;
        }
        return n;
    }

    const std::vector<Token>& m_tokens;
    std::vector<std::string>& m_names;
    std::size_t m_at = 0;
};

} // namespace

QcExpression::QcExpression() = default;
QcExpression::~QcExpression() = default;
QcExpression::QcExpression(QcExpression&&) noexcept = default;
QcExpression& QcExpression::operator=(QcExpression&&) noexcept = default;

bool QcExpression::Parse(const std::string& text, std::string& error) {
    std::vector<Token> tokens;
    m_names.clear();
    m_root.reset();
    if (!Tokens(text, tokens, error))
        return false;
    if (tokens.size() == 1) {
        error = "at 1: an empty expression (a comparison such as 'hdop > 5')";
        return false;
    }
    m_root = ExpressionParser(tokens, m_names).Parse(error);
    return m_root != nullptr;
}

bool QcExpression::Evaluate(const double* values) const {
    return m_root && m_root->Evaluate(values);
}

// ---- the data of an item ---------------------------------------------------------------------

bool QcData::Read(const DAX::FileAccess& file, const CDataId& item, QcData& data,
                  std::string& error) {
    data = QcData();
    if (!SeriesReader::Read(file, item, data.series, error))
        return false;
    CDataId device;
    if (file.GetLinkedDevice(item, device) && file.HasItem(device) &&
        !SeriesReader::Read(file, device, data.recorded, error))
        return false;
    data.row.assign(data.series.Size(), NONE);
    for (std::size_t i = 0, r = 0; i < data.series.Size(); ++i) {
        while (r < data.recorded.Size() && data.recorded.times[r] < data.series.times[i])
            ++r;
        // A block a gap fill added holds a copy of a real fix's quality: it was not measured,
        // so its quality reads as missing (every comparison with it is false).
        if (r < data.recorded.Size() && data.recorded.times[r] == data.series.times[i] &&
            !(i < data.series.filled.size() && data.series.filled[i]))
            data.row[i] = r;
    }
    if (data.series.position)
        data.measures = TrackMeasures::Compute(data.series);
    return true;
}

// Slots: 0..Count-1 quality fields (as the element index in `recorded` + 1000 * field), then
// measures, then x, y, value. Encoded as small integers.
bool QcData::Lookup(const std::string& name, int& slot) const {
    const int f = FixQuality::Find(name == "sats" ? "satellites" : name);
    if (f >= 0) {
        slot = -1 - f; // a field the item may not have: NaN then
        for (std::size_t e = 0; e < recorded.elements.size(); ++e)
            if (recorded.elements[e] == FixQuality::Name(f))
                slot = static_cast<int>(e);
        return true;
    }
    const int m = TrackMeasures::Find(name);
    if (m >= 0) {
        slot = 1000 + m;
        return true;
    }
    for (int k = 0; k < 4; ++k)
        if (name == OWN_NAMES[k]) {
            slot = 2000 + k;
            return true;
        }
    return false;
}

double QcData::Value(int slot, std::size_t block) const {
    if (slot < 0)
        return NaN;
    if (slot < 1000)
        return row[block] == NONE ? NaN
                                  : recorded.At(row[block], static_cast<unsigned short>(slot));
    if (slot < 2000) {
        if (!series.position)
            return NaN;
        return measures.values[slot - 1000][block];
    }
    switch (slot - 2000) {
    case 0:
        return series.position ? series.X(block) : NaN;
    case 1:
        return series.position ? series.Y(block) : NaN;
    case 2:
        return series.position ? NaN : series.Value(block);
    default:
        return block < series.filled.size() && series.filled[block] ? 1.0 : 0.0;
    }
}

// ---- detectors -------------------------------------------------------------------------------

bool QcRules::Parse(const std::vector<std::string>& words, QcRule& rule, std::string& error) {
    if (words.empty()) {
        error = "no rule given";
        return false;
    }
    rule = QcRule();
    const std::string& w = words[0];
    auto amount = [&](const char* what, bool optional, double fallback) {
        if (words.size() < 2) {
            if (optional) {
                rule.amount = fallback;
                return true;
            }
            error = "'" + w + "' needs " + what;
            return false;
        }
        if (words.size() > 2) {
            error = "'" + words[2] + "' after '" + w + " " + words[1] + "'";
            return false;
        }
        double v = 0.0;
        if (!TimeText::ParseNumber(words[1], v) || !(v > 0)) {
            error = "'" + words[1] + "' is not " + what + " for '" + w + "'";
            return false;
        }
        rule.amount = v;
        return true;
    };
    if (w == "where") {
        rule.kind = QcRule::Kind::Where;
        for (std::size_t i = 1; i < words.size(); ++i)
            rule.expression += (i > 1 ? " " : "") + words[i];
        QcExpression e;
        return e.Parse(rule.expression, error);
    }
    if (w == "spikes") {
        rule.kind = QcRule::Kind::Spikes;
        return amount("a factor K above 0", true, QcRule::SPIKE_K);
    }
    if (w == "jumps") {
        rule.kind = QcRule::Kind::Jumps;
        return amount("a distance D above 0", false, 0.0);
    }
    if (w == "stuck") {
        rule.kind = QcRule::Kind::Stuck;
        if (!amount("a count N of 2 or more blocks", false, 0.0))
            return false;
        if (rule.amount < 2 || rule.amount != std::floor(rule.amount)) {
            error = "'" + words[1] + "' is not a count N of 2 or more blocks for 'stuck'";
            return false;
        }
        return true;
    }
    if (w == "repeats") {
        rule.kind = QcRule::Kind::Repeats;
        if (words.size() > 1) {
            error = "'repeats' takes nothing ('" + words[1] + "')";
            return false;
        }
        return true;
    }
    error = "no rule '" + w + "' (where EXPR, spikes [K], jumps D, repeats, stuck N)";
    return false;
}

bool QcRules::Find(const QcData& data, const QcRule& rule, QcFinding& finding, std::string& error) {
    const Series& s = data.series;
    const std::size_t n = s.Size();
    finding.picked.assign(n, 0);
    finding.score.assign(n, NaN);
    std::vector<std::size_t> kept;
    kept.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        if (!s.deleted[i])
            kept.push_back(i);
    auto distance = [&](std::size_t a, std::size_t b) {
        return s.position ? std::hypot(s.X(a) - s.X(b), s.Y(a) - s.Y(b))
                          : std::fabs(s.Value(a) - s.Value(b));
    };
    auto same = [&](std::size_t a, std::size_t b) {
        return s.position ? s.X(a) == s.X(b) && s.Y(a) == s.Y(b) : s.Value(a) == s.Value(b);
    };
    switch (rule.kind) {
    case QcRule::Kind::Where: {
        QcExpression e;
        if (!e.Parse(rule.expression, error))
            return false;
        std::vector<int> slots(e.Names().size());
        for (std::size_t k = 0; k < slots.size(); ++k)
            data.Lookup(e.Names()[k], slots[k]);
        std::vector<double> values(slots.size());
        for (std::size_t i : kept) {
            for (std::size_t k = 0; k < slots.size(); ++k)
                values[k] = data.Value(slots[k], i);
            if (e.Evaluate(values.data())) {
                finding.picked[i] = 1;
                finding.score[i] = 1.0;
            }
        }
        return true;
    }
    case QcRule::Kind::Jumps:
        for (std::size_t k = 1; k < kept.size(); ++k) {
            const double d = distance(kept[k - 1], kept[k]);
            if (d > rule.amount) {
                finding.picked[kept[k]] = 1;
                finding.score[kept[k]] = d;
            }
        }
        return true;
    case QcRule::Kind::Repeats:
        for (std::size_t k = 1; k < kept.size(); ++k)
            if (same(kept[k - 1], kept[k])) {
                finding.picked[kept[k]] = 1;
                finding.score[kept[k]] = 0.0;
            }
        return true;
    case QcRule::Kind::Stuck: {
        const std::size_t least = static_cast<std::size_t>(rule.amount);
        for (std::size_t a = 0; a < kept.size();) {
            std::size_t b = a + 1;
            while (b < kept.size() && same(kept[a], kept[b]))
                ++b;
            if (b - a >= least)
                for (std::size_t k = a; k < b; ++k) {
                    finding.picked[kept[k]] = 1;
                    finding.score[kept[k]] = static_cast<double>(b - a);
                }
            a = b;
        }
        return true;
    }
    case QcRule::Kind::Spikes: {
        // Two robust predictions of each kept block from the kept blocks around it: the running
        // median of seven (itself and three each side), which follows a sharp turn but moves by
        // up to one step where an outlier lies along the track; and the median of the midpoints
        // of the pairs one to five blocks before and after it, which follows steady motion
        // exactly. A spike is far from both; its distance is the smaller one.
        const std::size_t m = kept.size();
        auto at = [&](std::size_t k, bool second) {
            return s.position ? (second ? s.Y(kept[k]) : s.X(kept[k])) : s.Value(kept[k]);
        };
        std::vector<double> r(m, NaN), step(m, NaN), shift(m, 0.0), xs, ys, steps, mids;
        for (std::size_t k = 0; k < m; ++k) {
            const std::size_t from = k >= 3 ? k - 3 : 0, to = std::min(m - 1, k + 3);
            if (to - from + 1 < 3)
                continue;
            xs.clear();
            ys.clear();
            steps.clear();
            for (std::size_t j = from; j <= to; ++j) {
                xs.push_back(at(j, false));
                ys.push_back(at(j, true));
            }
            double best = s.position
                              ? std::hypot(at(k, false) - Median(xs), at(k, true) - Median(ys))
                              : std::fabs(at(k, false) - Median(xs));
            const std::size_t pairs = std::min<std::size_t>({5, k, m - 1 - k});
            if (pairs >= 3) {
                xs.clear();
                ys.clear();
                for (std::size_t j = 1; j <= pairs; ++j) {
                    xs.push_back(0.5 * (at(k - j, false) + at(k + j, false)));
                    ys.push_back(0.5 * (at(k - j, true) + at(k + j, true)));
                }
                const double mid =
                    s.position ? std::hypot(at(k, false) - Median(xs), at(k, true) - Median(ys))
                               : std::fabs(at(k, false) - Median(xs));
                best = std::min(best, mid);
                mids.push_back(mid);
            }
            r[k] = best;
            // The usual step here: the median of up to ten steps around the block, so that two
            // spikes near it do not make it.
            for (std::size_t j = k >= 5 ? k - 4 : 1; j <= k + 5 && j < m; ++j)
                steps.push_back(distance(kept[j - 1], kept[j]));
            step[k] = Median(steps);
            // At the ends the window is not centred on the block: its median lies about as
            // many steps away as the window's middle.
            shift[k] = std::fabs(0.5 * static_cast<double>(from + to) - static_cast<double>(k));
        }
        // The noise of the track: the median distance from the midpoints' median, which steady
        // motion does not move.
        if (mids.empty())
            for (double v : r)
                if (!std::isnan(v))
                    mids.push_back(v);
        if (mids.empty())
            return true;
        const double typical = Median(mids);
        for (std::size_t k = 0; k < m; ++k) {
            if (std::isnan(r[k]))
                continue;
            const double limit = std::max({rule.amount * typical, QcRule::SPIKE_FLOOR,
                                           (QcRule::SPIKE_STEPS + shift[k]) * step[k]});
            if (r[k] > limit) {
                finding.picked[kept[k]] = 1;
                finding.score[kept[k]] = r[k];
            }
        }
        return true;
    }
    }
    return true;
}

} // namespace tavproc
