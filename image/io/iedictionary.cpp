/*
 * Keeps typed values under text keys in a hash table and converts whole trees of them to and from
 * a JSON-like or an XML-like text. Insert builds the bucket table on first use and appends each
 * entry to a chain; a map over the same nodes takes over the look-ups once the table has grown
 * enough. The typed getters go through Get, which can descend into nested dictionaries, and then
 * convert what they find. The parser fills a dictionary by recursive descent, turning repeated
 * keys into lists, and reports bad text through an abort flag while keeping what it had read.
 * Assign copies by dumping and parsing again, so a copy holds what the JSON-like text can carry.
 */
#include "image/io/iedictionary.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

#include "image/buffer/ielists.h"
#include "image/buffer/ienumerics.h"
#include "image/buffer/iestrings.h"
#include "image/buffer/ietext.h"

namespace ie {

namespace {

// Already a prime, so InitBuckets keeps it as it is. The parser uses it for the dictionaries it
// creates.
constexpr std::uint32_t kDefaultBuckets = 103;
// Below this many entries a chain walk is as quick as a hash look-up.
constexpr int kIndexThreshold = 64;

// --- small numeric and text helpers -----------------------------------------

// The dictionary hashes the UTF-16 form of its keys, as its stored text
// forms and bucket order rely on.
std::uint32_t HashELF(std::string_view key, std::uint32_t buckets) {
    return IEStrHashELF(IEUtf8ToUtf16(key), buckets);
}

char UpperAscii(char c) noexcept { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// Bytes outside a to z pass through unchanged, so multi-byte UTF-8 sequences survive and the
// length stays the same. Keys that differ only in the case of a non-ASCII letter remain different
// keys.
std::string UpperAscii(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = UpperAscii(c);
    return r;
}

// Must fold case exactly as IndexKey and BucketOf do, or a key could hash to one chain and compare
// equal in another. Comparing sizes first is valid because folding never changes the length.
bool SameKey(std::string_view a, std::string_view b, bool caseSensitive) noexcept {
    if (a.size() != b.size()) return false;
    if (caseSensitive) return a == b;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
    return true;
}

bool IsBlank(char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Leading and trailing characters up to and including the space go.
std::string_view TrimControls(std::string_view s) noexcept {
    // The result is a view into the caller's text and lives no longer than it. The casts below
    // keep bytes from 0x80 up, which may be negative as plain char, from counting as blanks.
    std::size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
    return s.substr(b, e - b);
}

// Shortest general form with at most 15 significant digits, "." as the
// decimal separator, exponent form only for exponents below -5 or at 15 and
// above ("1E20", "1.5E-7").
std::string FloatToText(double v) {
    if (std::isnan(v)) return "NAN";
    if (std::isinf(v)) return v < 0 ? "-INF" : "INF";
    // Negative zero compares equal to zero as well, so its sign is dropped here.
    if (v == 0) return "0";
    char buf[64];
    // One digit before the point and 14 after it make the 15 significant digits. 1234.5 gives
    // "1.23450000000000e+03", from which the steps below take the digits "12345" and the exponent
    // 3.
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 14);
    const std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    const bool neg = sci.front() == '-';
    const std::size_t ePos = sci.find('e');
    std::string digits;
    for (std::size_t i = neg ? 1 : 0; i < ePos; ++i)
        if (sci[i] != '.') digits += sci[i];
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    int exp = 0;
    std::string_view es = sci.substr(ePos + 1);
    // from_chars does not accept a plus sign, so "+03" has to become "03" first.
    if (!es.empty() && es.front() == '+') es.remove_prefix(1);
    std::from_chars(es.data(), es.data() + es.size(), exp);

    std::string out = neg ? "-" : "";
    const int nd = static_cast<int>(digits.size());
    if (exp >= 15 || exp < -5) {
        out += digits[0];
        if (nd > 1) out += "." + digits.substr(1);
        out += 'E';
        out += std::to_string(exp);
    } else if (exp < 0) {
        // For 0.00123 the digits are "123" and the exponent is -3, so two zeros go after the
        // point.
        out += "0." + std::string(static_cast<std::size_t>(-exp - 1), '0') + digits;
    } else if (nd <= exp + 1) {
        // All digits lie before the point. 1500 has the digits "15" and the exponent 3, so 3 + 1 -
        // 2 = 2 zeros are appended.
        out += digits + std::string(static_cast<std::size_t>(exp + 1 - nd), '0');
    } else {
        // The point falls inside the digits: "12345" with exponent 3 is split after four digits
        // into "1234.5".
        out += digits.substr(0, static_cast<std::size_t>(exp + 1)) + "." +
               digits.substr(static_cast<std::size_t>(exp + 1));
    }
    return out;
}

// A decimal number with "." as separator, blanks around it allowed.
bool TextToFloat(std::string_view s, double& out) {
    s = TrimControls(s);
    // from_chars takes a leading minus but no plus, so the plus is removed by hand.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    std::string_view body = s;
    if (!body.empty() && body.front() == '-') body.remove_prefix(1);
    // Keeps "inf", "nan" and hexadecimal forms out.
    if (body.empty() || !((body.front() >= '0' && body.front() <= '9') || body.front() == '.')) return false;
    double v = 0;
    const auto res = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    // The whole text has to be consumed, so "12abc" is refused. On failure out keeps its former
    // value.
    if (res.ec != std::errc() || res.ptr != s.data() + s.size()) return false;
    out = v;
    return true;
}

// Accepts "," or "." as the decimal separator.
double TextToFloatDef(std::string_view s, double def) {
    double v = 0;
    if (TextToFloat(s, v)) return v;
    // Only the first comma is replaced: "3,5" is read as 3.5, while "1,234.5" turns into
    // "1.234.5", fails again and yields the default.
    const std::size_t comma = s.find(',');
    if (comma != std::string_view::npos) {
        std::string t(s);
        t[comma] = '.';
        if (TextToFloat(t, v)) return v;
    }
    return def;
}

// Stricter than TextToFloat: leading spaces and one plus sign are skipped, but a trailing blank, a
// fraction or a value beyond 32 bits makes it fail. out is written only on success.
bool TextToInt(std::string_view s, std::int32_t& out) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        // Without this test "+-5" would pass as -5, because from_chars accepts the minus left
        // after the plus.
        if (!s.empty() && s.front() == '-') return false;
    }
    std::int32_t v = 0;
    const auto res = std::from_chars(s.data(), s.data() + s.size(), v, 10);
    if (s.empty() || res.ec != std::errc() || res.ptr != s.data() + s.size()) return false;
    out = v;
    return true;
}

std::string IntToText(std::int32_t v) {
    // The longest value, -2147483648, takes 11 characters, so to_chars always has room.
    char buf[16];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, res.ptr);
}

void AppendEscaped(std::string& out, std::string_view s) {
    for (char c : s) {
        if (c == '"') out += '\\';
        out += c;
    }
}

// Undoes AppendEscaped: a backslash directly before a double quote goes.
std::string Unescape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Only the backslash is skipped; the quote itself is copied on the next round. A backslash
        // before another character, or at the very end, is kept.
        if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == '"') continue;
        out += s[i];
    }
    return out;
}

void DumpValue(std::string& out, const TIEDictionaryObject* v, TIEDictionaryParserLang lang);

}  // namespace

// --- list ---------------------------------------------------------------------

TIEDictionaryObject* TIEObjectList::Items(int index) const {
    if (index < 0 || index >= Count()) {
        char msg[64];
        std::snprintf(msg, sizeof msg, "List index out of bounds (%d)", index);
        throw EIEException(msg);
    }
    return m_items[static_cast<std::size_t>(index)].get();
}

// --- dictionary -------------------------------------------------------------

TIEDictionary::TIEDictionary(std::uint32_t buckets, TIEStrHashFunction hashFunction, bool caseSensitive)
    : m_bucketCount(buckets), m_hashFunction(hashFunction ? hashFunction : HashELF),
      m_caseSensitive(caseSensitive) {}

// No table is allocated during construction. The first Insert does that, and may raise the bucket
// count to a prime at that point.
TIEDictionary::TIEDictionary(std::uint32_t buckets, bool caseSensitive)
    : TIEDictionary(buckets, HashELF, caseSensitive) {}

// The chains own their nodes through raw pointers, so they have to be freed explicitly.
TIEDictionary::~TIEDictionary() { Clear(); }

// Runs its work once. A node's place depends on the bucket count, so the count must be settled
// before the first node is linked and must not change afterwards.
void TIEDictionary::InitBuckets() {
    if (m_initDone) return;
    // Zero buckets would leave nothing to take the hash modulo.
    if (m_bucketCount == 0 || m_bucketCount > 0x7FFFFFFFu || !IEIsPrime(static_cast<std::int32_t>(m_bucketCount)))
        m_bucketCount = static_cast<std::uint32_t>(IENextPrime(static_cast<std::int32_t>(std::min<std::uint32_t>(m_bucketCount, 0x7FFFFF00u))));
    m_buckets.assign(m_bucketCount, nullptr);
    m_initDone = true;
}

// Frees the nodes with their values but keeps the table and its size, so the dictionary can be
// filled again. The index points at the same nodes and has to be emptied along with them.
void TIEDictionary::Clear() {
    for (TIEDictionaryBucket*& head : m_buckets) {
        while (head) {
            TIEDictionaryBucket* next = head->next;
            delete head;
            head = next;
        }
    }
    m_index.clear();
    m_count = 0;
}

std::string TIEDictionary::IndexKey(const std::string& key) const {
    return m_caseSensitive ? key : UpperAscii(key);
}

// Requires InitBuckets to have run, since the count is used as a divisor. The second modulo keeps
// the result inside the table even if a supplied hash function ignores its bucket argument. The
// folded key is a temporary that ends with this statement, so a hash function must not keep the
// view.
std::uint32_t TIEDictionary::BucketOf(const std::string& key) const {
    return m_hashFunction(m_caseSensitive ? std::string_view(key) : std::string_view(UpperAscii(key)),
                          m_bucketCount) %
           m_bucketCount;
}

// The index is either empty or holds every entry, which is why a miss in it is final and no chain
// is walked afterwards. The first test also covers a table that has not been allocated yet.
TIEDictionaryBucket* TIEDictionary::Find(const std::string& key) const {
    if (!m_initDone || m_count == 0) return nullptr;
    if (!m_index.empty()) {
        const auto it = m_index.find(IndexKey(key));
        return it == m_index.end() ? nullptr : it->second;
    }
    for (TIEDictionaryBucket* n = m_buckets[BucketOf(key)]; n; n = n->next)
        if (SameKey(n->key, key, m_caseSensitive)) return n;
    return nullptr;
}

// Takes ownership of the value. An existing key keeps its place and its first spelling; only the
// value is replaced, and pointers to the old value obtained from Get become invalid.
void TIEDictionary::Insert(const std::string& key, std::unique_ptr<TIEDictionaryObject> value) {
    InitBuckets();
    if (TIEDictionaryBucket* n = Find(key)) {
        n->value = std::move(value);
        return;
    }
    auto* node = new TIEDictionaryBucket;
    node->key = key;
    node->value = std::move(value);
    TIEDictionaryBucket*& head = m_buckets[BucketOf(key)];
    // The head's prev points at the tail, so appending needs no walk. In a chain A, B, C the prev
    // links are A to C, B to A and C to B, and a single node points at itself. Walks go forward
    // and end at a null next.
    if (!head) {
        head = node;
        node->prev = node;
    } else {
        TIEDictionaryBucket* tail = head->prev;
        tail->next = node;
        node->prev = tail;
        head->prev = node;
    }
    ++m_count;
    // The insertion that brings the count to 64 indexes all chains, with the new node already
    // linked. Later insertions add only themselves. After removals the index stays in use until it
    // is empty, even below the threshold.
    if (!m_index.empty()) {
        m_index.emplace(IndexKey(key), node);
    } else if (m_count >= kIndexThreshold) {
        m_index.reserve(static_cast<std::size_t>(m_count) * 2);
        for (TIEDictionaryBucket* h : m_buckets)
            for (TIEDictionaryBucket* n = h; n; n = n->next) m_index.emplace(IndexKey(n->key), n);
    }
}

void TIEDictionary::Insert(const std::string& key, std::string_view value) {
    Insert(key, std::make_unique<TIEDictionaryValueWideString>(std::string(value)));
}
void TIEDictionary::Insert(const std::string& key, std::int32_t value) {
    Insert(key, std::make_unique<TIEDictionaryValueInteger>(value));
}
void TIEDictionary::Insert(const std::string& key, double value) {
    Insert(key, std::make_unique<TIEDictionaryValueDouble>(value));
}
void TIEDictionary::Insert(const std::string& key, bool value) {
    Insert(key, std::make_unique<TIEDictionaryValueBoolean>(value));
}

// Takes the node out of the chain, the index and the count but does not free it; the caller does.
// The node's key must still be intact, because it is used to find the bucket and the index entry.
void TIEDictionary::Unlink(TIEDictionaryBucket* node) {
    TIEDictionaryBucket*& head = m_buckets[BucketOf(node->key)];
    if (node == head) {
        head = node->next;
        // The new head inherits the link to the tail. If it is now the only node, that link
        // already points at itself.
        if (head) head->prev = node->prev;
    } else {
        node->prev->next = node->next;
        // A removed last node leaves the tail link in the head to be moved back to its
        // predecessor, or the next Insert would append to a freed node.
        if (node->next)
            node->next->prev = node->prev;
        else
            head->prev = node->prev;
    }
    if (!m_index.empty()) m_index.erase(IndexKey(node->key));
    --m_count;
}

// Hands the value over to the caller, or returns null when the key is absent. Nested dictionaries
// are not searched.
std::unique_ptr<TIEDictionaryObject> TIEDictionary::Extract(const std::string& key) {
    TIEDictionaryBucket* node = Find(key);
    if (!node) return nullptr;
    Unlink(node);
    // Moved out before the node is deleted, as the node would otherwise destroy the value with
    // itself.
    std::unique_ptr<TIEDictionaryObject> v = std::move(node->value);
    delete node;
    return v;
}

bool TIEDictionary::Erase(const std::string& key) {
    TIEDictionaryBucket* node = Find(key);
    if (!node) return false;
    Unlink(node);
    delete node;
    return true;
}

// Depth first, in bucket order rather than insertion order: if two nested dictionaries hold the
// key, the hash of the names they are stored under can decide which one is found. Dictionaries
// standing directly in a list are searched too, but not those in a list within a list.
TIEDictionaryObject* TIEDictionary::SearchNested(const std::string& key) const {
    // Lookups below are silent: a nested dictionary without the key must not
    // end the search before a later entry that holds it.
    for (TIEDictionaryBucket* h : m_buckets) {
        for (TIEDictionaryBucket* n = h; n; n = n->next) {
            if (const auto* d = dynamic_cast<const TIEDictionary*>(n->value.get())) {
                if (TIEDictionaryObject* r = d->Get(key, true, true)) return r;
            } else if (const auto* l = dynamic_cast<const TIEObjectList*>(n->value.get())) {
                for (const auto& item : *l)
                    if (const auto* d = dynamic_cast<const TIEDictionary*>(item.get()))
                        if (TIEDictionaryObject* r = d->Get(key, true, true)) return r;
            }
        }
    }
    return nullptr;
}

// An entry at this level wins over any nested one. The returned object still belongs to the
// dictionary. With silent set, null means the key was not found or that its stored value is null.
TIEDictionaryObject* TIEDictionary::Get(const std::string& key, bool silent, bool recursive) const {
    if (TIEDictionaryBucket* n = Find(key)) return n->value.get();
    if (recursive)
        if (TIEDictionaryObject* r = SearchNested(key)) return r;
    if (silent) return nullptr;
    throw EIEException("Key \"" + key + "\" not found");
}

bool TIEDictionary::HasKey(const std::string& key, bool recursive) const {
    return Get(key, true, recursive) != nullptr;
}

// For a nested dictionary its "#text" is used, at whatever depth it is found. Parsing <a>hi</a>
// stores a as a dictionary holding "#content", which holds "#text", so GetString("a") returns
// "hi". Booleans and lists end in EIEInvalidCast.
std::string TIEDictionary::GetString(const std::string& key, bool recursive) const {
    const TIEDictionaryObject* v = Get(key, false, recursive);
    if (const auto* s = dynamic_cast<const TIEDictionaryValueWideString*>(v)) return s->value;
    if (const auto* i = dynamic_cast<const TIEDictionaryValueInteger*>(v)) return IntToText(i->value);
    if (const auto* d = dynamic_cast<const TIEDictionaryValueDouble*>(v)) return FloatToText(d->value);
    if (const auto* n = dynamic_cast<const TIEDictionary*>(v)) return n->GetString("#text", true);
    throw EIEInvalidCast();
}

// Stored text must be a complete integer: "12.5" throws EIEConvertError, unlike in GetDouble,
// where unreadable text gives 0. Booleans and lists throw as well.
std::int32_t TIEDictionary::GetInteger(const std::string& key, bool recursive) const {
    const TIEDictionaryObject* v = Get(key, false, recursive);
    if (const auto* s = dynamic_cast<const TIEDictionaryValueWideString*>(v)) {
        std::int32_t r = 0;
        if (!TextToInt(s->value, r)) throw EIEConvertError("'" + s->value + "' is not a valid integer value");
        return r;
    }
    if (const auto* i = dynamic_cast<const TIEDictionaryValueInteger*>(v)) return i->value;
    if (const auto* d = dynamic_cast<const TIEDictionaryValueDouble*>(v)) return ieTrunc32(d->value);
    if (const auto* n = dynamic_cast<const TIEDictionary*>(v)) return n->GetInteger("#text", true);
    throw EIEException("Not integer value");
}

// Text that is not a number gives 0 without an error, but a missing key still throws. A decimal
// comma is understood here, so "3,5" returns 3.5.
double TIEDictionary::GetDouble(const std::string& key, bool recursive) const {
    const TIEDictionaryObject* v = Get(key, false, recursive);
    if (const auto* s = dynamic_cast<const TIEDictionaryValueWideString*>(v)) return TextToFloatDef(s->value, 0);
    if (const auto* i = dynamic_cast<const TIEDictionaryValueInteger*>(v)) return i->value;
    if (const auto* d = dynamic_cast<const TIEDictionaryValueDouble*>(v)) return d->value;
    if (const auto* n = dynamic_cast<const TIEDictionary*>(v)) return n->GetDouble("#text", true);
    throw EIEInvalidCast();
}

// Among texts only the exact lower-case "true" counts as true; "True" and "1" are false. Numbers
// are true unless they are zero.
bool TIEDictionary::GetBoolean(const std::string& key, bool recursive) const {
    const TIEDictionaryObject* v = Get(key, false, recursive);
    if (const auto* s = dynamic_cast<const TIEDictionaryValueWideString*>(v)) return s->value == "true";
    if (const auto* i = dynamic_cast<const TIEDictionaryValueInteger*>(v)) return i->value != 0;
    if (const auto* d = dynamic_cast<const TIEDictionaryValueDouble*>(v)) return d->value != 0;
    if (const auto* b = dynamic_cast<const TIEDictionaryValueBoolean*>(v)) return b->value;
    if (const auto* n = dynamic_cast<const TIEDictionary*>(v)) return n->GetBoolean("#text", true);
    throw EIEInvalidCast();
}

// The reference points into this dictionary and holds only until the entry is replaced, removed or
// cleared.
TIEDictionary& TIEDictionary::GetDictionary(const std::string& key, bool recursive) const {
    if (auto* d = dynamic_cast<TIEDictionary*>(Get(key, false, recursive))) return *d;
    throw EIEInvalidCast();
}

TIEObjectList& TIEDictionary::GetList(const std::string& key, bool recursive) const {
    if (auto* l = dynamic_cast<TIEObjectList*>(Get(key, false, recursive))) return *l;
    throw EIEInvalidCast();
}

// Start with a default enumerator and call until it returns false, which also resets the
// enumerator for another pass. The current entry must stay in the dictionary until the next call,
// since its next link is read then. The order is that of DumpTo.
bool TIEDictionary::GetNext(TIEStrStrEnumerator& current) const {
    if (current.item && current.item->next) {
        current.item = current.item->next;
        return true;
    }
    // With an entry in hand its chain is finished, so the search goes on one bucket further;
    // without one it starts at the enumerator's own bucket.
    std::uint32_t b = current.item ? current.bucket + 1 : current.bucket;
    for (; b < m_buckets.size(); ++b) {
        if (m_buckets[b]) {
            current.bucket = b;
            current.item = m_buckets[b];
            return true;
        }
    }
    current = TIEStrStrEnumerator{};
    return false;
}

namespace {

// Strings are quoted only in the JSON-like form, and list items are separated only there; in the
// XML-like form they follow one another directly. A value of an unknown type is represented by its
// class name.
void DumpValue(std::string& out, const TIEDictionaryObject* v, TIEDictionaryParserLang lang) {
    if (const auto* s = dynamic_cast<const TIEDictionaryValueWideString*>(v)) {
        if (lang == ieplJSON) out += '"';
        AppendEscaped(out, s->value);
        if (lang == ieplJSON) out += '"';
    } else if (const auto* i = dynamic_cast<const TIEDictionaryValueInteger*>(v)) {
        out += IntToText(i->value);
    } else if (const auto* d = dynamic_cast<const TIEDictionaryValueDouble*>(v)) {
        out += FloatToText(d->value);
    } else if (const auto* b = dynamic_cast<const TIEDictionaryValueBoolean*>(v)) {
        out += b->value ? "true" : "false";
    } else if (const auto* n = dynamic_cast<const TIEDictionary*>(v)) {
        out += n->Dump(lang);
    } else if (const auto* l = dynamic_cast<const TIEObjectList*>(v)) {
        if (lang == ieplJSON) out += '[';
        bool first = true;
        for (const auto& item : *l) {
            if (!first && lang == ieplJSON) out += ',';
            first = false;
            DumpValue(out, item.get(), lang);
        }
        if (lang == ieplJSON) out += ']';
    } else if (v) {
        out += v->ClassName();
    }
}

}  // namespace

// Entries come out bucket by bucket, and in insertion order within a bucket, so the text depends
// on the hash function and the bucket count. An entry a with the integer 1 becomes {"a":1} or
// <a>1</a>.
void TIEDictionary::DumpTo(std::string& out, TIEDictionaryParserLang lang) const {
    if (lang == ieplJSON) out += '{';
    bool first = true;
    for (TIEDictionaryBucket* h : m_buckets) {
        for (TIEDictionaryBucket* n = h; n; n = n->next) {
            if (lang == ieplJSON) {
                if (!first) out += ',';
                out += '"';
                AppendEscaped(out, n->key);
                out += "\":";
                DumpValue(out, n->value.get(), lang);
            } else {
                out += '<';
                AppendEscaped(out, n->key);
                out += '>';
                DumpValue(out, n->value.get(), lang);
                out += "</";
                AppendEscaped(out, n->key);
                out += '>';
            }
            first = false;
        }
    }
    if (lang == ieplJSON) out += '}';
}

std::string TIEDictionary::Dump(TIEDictionaryParserLang dumpType) const {
    std::string out;
    DumpTo(out, dumpType);
    return out;
}

// Merges into the present content instead of replacing it. A false result means the text was
// broken off somewhere; entries read up to that point remain.
bool TIEDictionary::Parse(std::string_view text) {
    TIEDictionaryParser parser(text);
    parser.Parse(*this);
    return !parser.Aborted();
}

void TIEDictionary::Assign(const TIEDictionary& source) {
    // Dumped first so that assigning a dictionary to itself keeps its content.
    const std::string text = source.Dump(ieplJSON);
    // Parse merges, so without this step keys already present would turn into lists of old and new
    // values. The target keeps its own bucket count, hash function and case rule. Values take the
    // types their text suggests: a double 2.0 is dumped as "2" and comes back as an integer.
    Clear();
    Parse(text);
}

// --- parser -------------------------------------------------------------------

namespace {

// These characters end a name in ReadName. In the JSON-like form the point, the signs and E are
// not among them, so "-1.5E-7" is read in one piece.
bool IsDelimiter(char c, TIEDictionaryParserLang lang) noexcept {
    if (c == '"') return true;
    if (lang == ieplJSON) return c == ',' || c == ':' || c == '[' || c == ']' || c == '{' || c == '}';
    return c == '\'' || c == '/' || c == '<' || c == '=' || c == '>' || c == '?';
}

// Repeated keys and repeated sibling elements become lists in document order.
void AddParsed(TIEDictionary& dict, const std::string& key, std::unique_ptr<TIEDictionaryObject> value) {
    // Looks at this level only, so an equal key deeper down is no repetition. For
    // "a":1,"a":2,"a":3 the first value is stored alone, the second turns the entry into the list
    // 1, 2 and the third is appended. A value that was an array from the start is extended in the
    // same way.
    TIEDictionaryObject* present = dict.Get(key, true, false);
    if (!present) {
        dict.Insert(key, std::move(value));
    } else if (auto* list = dynamic_cast<TIEObjectList*>(present)) {
        list->Add(std::move(value));
    } else {
        std::unique_ptr<TIEDictionaryObject> old = dict.Extract(key);
        auto fresh = std::make_unique<TIEObjectList>();
        TIEObjectList* l = fresh.get();
        dict.Insert(key, std::move(fresh));
        l->Add(std::move(old));
        l->Add(std::move(value));
    }
}

}  // namespace

// The first non-blank character decides the grammar and is not consumed, as the grammar functions
// expect it. Empty text yields a space here and therefore aborts.
TIEDictionaryParser::TIEDictionaryParser(std::string_view text) : m_text(text) {
    const char first = PeekNonBlank();
    if (first == '{') {
        m_lang = ieplJSON;
    } else {
        m_lang = ieplXML;
        if (first != '<') m_abort = true;
    }
}

// A space signals the end of the text. It cannot be mistaken for a character that was read,
// because blanks are skipped, and it fails the callers' comparisons with an expected character.
char TIEDictionaryParser::NextNonBlank() {
    while (m_textPos < m_text.size() && IsBlank(m_text[m_textPos])) ++m_textPos;
    if (m_textPos >= m_text.size()) return ' ';
    return m_text[m_textPos++];
}

char TIEDictionaryParser::PeekNonBlank() const {
    std::size_t p = m_textPos;
    while (p < m_text.size() && IsBlank(m_text[p])) ++p;
    return p < m_text.size() ? m_text[p] : ' ';
}

// Returns an empty name, having skipped only blanks, when a delimiter comes next. The delimiter is
// left for the caller to judge.
std::string TIEDictionaryParser::ReadName() {
    while (m_textPos < m_text.size() && IsBlank(m_text[m_textPos])) ++m_textPos;
    const std::size_t start = m_textPos;
    while (m_textPos < m_text.size() && !IsBlank(m_text[m_textPos]) && !IsDelimiter(m_text[m_textPos], m_lang))
        ++m_textPos;
    return m_text.substr(start, m_textPos - start);
}

std::string TIEDictionaryParser::ReadQuoted() {
    const char quote = NextNonBlank();
    if (quote != '"' && quote != '\'') {
        m_abort = true;
        return {};
    }
    const std::size_t start = m_textPos;
    // Looking back one character stays within the text, because the opening quote stands before
    // start. For an empty string that quote is what the test sees, so the search ends at once.
    // Without a closing quote everything up to the end of the text is taken.
    std::size_t end = start;
    while (end < m_text.size() && !(m_text[end] == quote && m_text[end - 1] != '\\')) ++end;
    m_textPos = end < m_text.size() ? end + 1 : end;
    return Unescape(std::string_view(m_text).substr(start, end - start));
}

// Bounds the recursion, so deeply nested text aborts instead of exhausting the stack. Each
// successful call needs one Leave; after a false result there must be none.
bool TIEDictionaryParser::Enter() {
    if (m_depth >= MaxDepth) {
        m_abort = true;
        return false;
    }
    ++m_depth;
    return true;
}

// Consumes a comma but leaves the closing character for Close. A comma directly before the closing
// character is accepted, since the caller's loop then ends by itself: {"a":1,} is read like
// {"a":1}.
bool TIEDictionaryParser::NextItem(char close) {
    const char c = PeekNonBlank();
    if (c == close) return false;
    if (c == ',') {
        NextNonBlank();
        return true;
    }
    m_abort = true;
    return false;
}

// Text that ends too early is caught here, as NextNonBlank then returns a space. The level is left
// even after an abort, to keep the depth balanced with Enter.
void TIEDictionaryParser::Close(char close) {
    if (NextNonBlank() != close) m_abort = true;
    Leave();
}

// Returns a dictionary even when parsing was aborted, possibly with part of the content, so
// Aborted has to be asked. Its keys ignore ASCII case.
std::unique_ptr<TIEDictionary> TIEDictionaryParser::Parse() {
    auto dict = std::make_unique<TIEDictionary>(kDefaultBuckets, false);
    Parse(*dict);
    return dict;
}

TIEDictionary& TIEDictionaryParser::Parse(TIEDictionary& mergeWith) {
    if (m_abort) return mergeWith;
    if (m_lang == ieplJSON)
        ParseJSONObject(mergeWith);
    else
        ParseXMLLevel(mergeWith);
    return mergeWith;
}

// --- JSON-like grammar ---

void TIEDictionaryParser::ParseJSONObject(TIEDictionary& dict) {
    if (!Enter()) return;
    if (NextNonBlank() != '{') m_abort = true;
    while (!Exhausted() && !m_abort && PeekNonBlank() != '}') {
        const std::string key = ReadQuoted();
        if (NextNonBlank() != ':') {
            m_abort = true;
            break;
        }
        AddParsed(dict, key, ParseJSONValue());
        if (!NextItem('}')) break;
    }
    Close('}');
}

// Chooses by the first character without consuming it, because the string, list and object readers
// each check their own opening character.
std::unique_ptr<TIEDictionaryObject> TIEDictionaryParser::ParseJSONValue() {
    const char c = PeekNonBlank();
    if (c == '"') return std::make_unique<TIEDictionaryValueWideString>(ReadQuoted());
    if (c == '[') return ParseJSONList();
    if (c == '{') {
        auto dict = std::make_unique<TIEDictionary>(kDefaultBuckets, false);
        ParseJSONObject(*dict);
        return dict;
    }
    return ParseJSONLiteral();
}

std::unique_ptr<TIEObjectList> TIEDictionaryParser::ParseJSONList() {
    auto list = std::make_unique<TIEObjectList>();
    if (!Enter()) return list;
    if (NextNonBlank() != '[') m_abort = true;
    while (!Exhausted() && !m_abort && PeekNonBlank() != ']') {
        std::unique_ptr<TIEDictionaryObject> v = ParseJSONValue();
        // An item that was broken off is left out; the items before it stay in the list.
        if (!m_abort) list->Add(std::move(v));
        if (!NextItem(']')) break;
    }
    Close(']');
    return list;
}

// "42" becomes an integer, "1.5" and 3000000000 become doubles, and a word that is no number, such
// as null, becomes the integer 0. A misplaced delimiter gives an empty literal and also 0; the
// caller's check for a comma or closing character then decides whether to abort.
std::unique_ptr<TIEDictionaryObject> TIEDictionaryParser::ParseJSONLiteral() {
    const std::string lit = ReadName();
    if (lit == "false") return std::make_unique<TIEDictionaryValueBoolean>(false);
    if (lit == "true") return std::make_unique<TIEDictionaryValueBoolean>(true);
    if (lit.find('.') == std::string::npos) {
        std::int32_t v = 0;
        if (TextToInt(lit, v)) return std::make_unique<TIEDictionaryValueInteger>(v);
        // A whole number beyond 32 bits or in exponent form ("1E20") is how
        // large floating values are written: keep it instead of reading 0.
        double f = 0;
        if (TextToFloat(lit, f)) return std::make_unique<TIEDictionaryValueDouble>(f);
        return std::make_unique<TIEDictionaryValueInteger>(0);
    }
    return std::make_unique<TIEDictionaryValueDouble>(TextToFloatDef(lit, 0));
}

// --- XML-like grammar ---

void TIEDictionaryParser::ParseXMLAttributes(TIEDictionary& attrs) {
    // Stops in front of '/', '>' or '?' without consuming it, so the caller can tell how the tag
    // ends.
    while (!Exhausted() && !m_abort) {
        const char c = PeekNonBlank();
        if (c == '/' || c == '>' || c == '?') break;
        const std::string name = ReadName();
        if (NextNonBlank() != '=') {
            m_abort = true;
            break;
        }
        // A repeated attribute replaces the earlier value; it does not form a list as repeated
        // elements do.
        attrs.Insert(name, std::string_view(ReadQuoted()));
    }
}

// Called with the '<' already consumed. <a x="1">hi</a> is stored as a dictionary under a with x
// and "#content", the latter holding "#text" with "hi".
void TIEDictionaryParser::ParseXMLElement(TIEDictionary& dict) {
    const std::string name = ReadName();
    auto attrsOwned = std::make_unique<TIEDictionary>(kDefaultBuckets, false);
    TIEDictionary& attrs = *attrsOwned;
    ParseXMLAttributes(attrs);
    // Ownership moves into the tree before the content is read, so what was read survives an
    // abort. The reference attrs stays valid, because only the pointer moves, even when the
    // element ends up in a list of siblings.
    AddParsed(dict, name, std::move(attrsOwned));
    const char c = NextNonBlank();
    // A self-closed element gets no "#content" entry.
    if (c == '/') {
        if (PeekNonBlank() == '>') NextNonBlank();
    } else if (c == '>') {
        auto content = std::make_unique<TIEDictionary>(kDefaultBuckets, false);
        TIEDictionary& level = *content;
        attrs.Insert("#content", std::move(content));
        // An element's attributes, its content and a list of siblings are
        // three levels of the result.
        if (m_depth + 3 > MaxDepth) {
            m_abort = true;
            return;
        }
        // Two levels are counted here and the third by Enter in ParseXMLLevel, which cannot fail
        // after the test above.
        m_depth += 2;
        ParseXMLLevel(level);
        m_depth -= 2;
        if (NextNonBlank() == '<' && NextNonBlank() == '/') {
            // The end tag must repeat the name with the same case. A different name does not set
            // the abort flag.
            if (ReadName() == name && PeekNonBlank() == '>') NextNonBlank();
        }
    }
}

// Text around child elements is gathered into one "#text": <a>x<b/>y</a> gives "xy". The loop ends
// at an end tag, at the end of the text or on an abort.
void TIEDictionaryParser::ParseXMLLevel(TIEDictionary& dict) {
    if (!Enter()) return;
    std::string text;
    while (!Exhausted() && !m_abort) {
        std::size_t p = m_textPos;
        while (p < m_text.size() && IsBlank(m_text[p])) ++p;
        if (p >= m_text.size() || m_text[p] != '<') {
            // Every code unit up to the next non-blank one is text; taking
            // the run at once keeps long blank runs linear.
            const std::size_t end = p < m_text.size() ? p + 1 : p;
            text.append(m_text, m_textPos, end - m_textPos);
            m_textPos = end;
            continue;
        }
        // Blanks between the last text and this '<' are passed over and do not enter the text.
        const std::size_t lt = p;
        m_textPos = p + 1;
        const char next = PeekNonBlank();
        if (next == '/') {
            // Goes back to the '<' so that ParseXMLElement can read the whole end tag and compare
            // its name.
            m_textPos = lt;
            break;
        }
        // <?xml version="1.0"?> is stored as an entry xml whose dictionary holds version. Here a
        // missing "?>" does abort.
        if (next == '?') {
            NextNonBlank();
            const std::string name = ReadName();
            auto attrs = std::make_unique<TIEDictionary>(kDefaultBuckets, false);
            ParseXMLAttributes(*attrs);
            AddParsed(dict, name, std::move(attrs));
            if (NextNonBlank() != '?' || NextNonBlank() != '>') m_abort = true;
            continue;
        }
        ParseXMLElement(dict);
    }
    // Trimmed only after all pieces are joined, so blanks between words survive. Text of nothing
    // but blanks creates no "#text" entry.
    const std::string_view trimmed = TrimControls(text);
    // Texts are dumped with quotes escaped, so reading them back unescapes.
    if (!trimmed.empty()) dict.Insert("#text", std::string_view(Unescape(trimmed)));
    Leave();
}

}  // namespace ie
