// A string-keyed hash table of typed values (text, integer, floating-point,
// truth value, nested dictionary, list) that writes itself as JSON-like or
// XML-like text and reads either form back. Every set of I/O parameters owns
// one; an XMP packet is mirrored into it through the XML reader, so the
// reader sees text from files and must stay bounded on hostile input.
//
// Keys and texts are UTF-8. Hashing works on the UTF-16 code units of a key,
// so the bucket of a key, and with it the enumeration and dump order, is the
// same as for a UTF-16 key table.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "image/buffer/ieexception.h"

namespace ie {

// A value of the wrong kind for a typed getter.
class EIEInvalidCast : public EIEException {
public:
    EIEInvalidCast() : EIEException("Invalid class typecast") {}
};

// A text that is not the number a getter was asked for.
class EIEConvertError : public EIEException {
public:
    using EIEException::EIEException;
};

enum TIEDictionaryParserLang { ieplJSON, ieplXML };

// Base of everything a dictionary can hold. Objects of classes other than the
// ones below are kept and dumped as their class name.
class TIEDictionaryObject {
public:
    virtual ~TIEDictionaryObject() = default;
    virtual std::string ClassName() const = 0;
};

class TIEDictionaryValueWideString final : public TIEDictionaryObject {
public:
    explicit TIEDictionaryValueWideString(std::string v) : value(std::move(v)) {}
    std::string ClassName() const override { return "TIEDictionaryValueWideString"; }
    std::string value;
};

class TIEDictionaryValueInteger final : public TIEDictionaryObject {
public:
    explicit TIEDictionaryValueInteger(std::int32_t v) : value(v) {}
    std::string ClassName() const override { return "TIEDictionaryValueInteger"; }
    std::int32_t value;
};

class TIEDictionaryValueDouble final : public TIEDictionaryObject {
public:
    explicit TIEDictionaryValueDouble(double v) : value(v) {}
    std::string ClassName() const override { return "TIEDictionaryValueDouble"; }
    double value;
};

class TIEDictionaryValueBoolean final : public TIEDictionaryObject {
public:
    explicit TIEDictionaryValueBoolean(bool v) : value(v) {}
    std::string ClassName() const override { return "TIEDictionaryValueBoolean"; }
    bool value;
};

// An owning list of values.
class TIEObjectList final : public TIEDictionaryObject {
public:
    std::string ClassName() const override { return "TObjectList"; }
    int Count() const noexcept { return static_cast<int>(m_items.size()); }
    void Add(std::unique_ptr<TIEDictionaryObject> item) { m_items.push_back(std::move(item)); }
    // Raises "List index out of bounds (%d)" for a bad index.
    TIEDictionaryObject* Items(int index) const;
    auto begin() const noexcept { return m_items.begin(); }
    auto end() const noexcept { return m_items.end(); }

private:
    std::vector<std::unique_ptr<TIEDictionaryObject>> m_items;
};

// One entry of a bucket chain.
struct TIEDictionaryBucket {
    std::string key;
    std::unique_ptr<TIEDictionaryObject> value;
    TIEDictionaryBucket* next = nullptr;

private:
    friend class TIEDictionary;
    // The head's prev is the chain's tail, so appending and unlinking are
    // constant time however long a chain gets.
    TIEDictionaryBucket* prev = nullptr;
};

// Cursor for TIEDictionary::GetNext; a default-constructed one is at the start.
struct TIEStrStrEnumerator {
    std::uint32_t bucket = 0;
    TIEDictionaryBucket* item = nullptr;
};

// (key as stored or upper-cased, bucket count) -> bucket index.
using TIEStrHashFunction = std::uint32_t (*)(std::string_view key, std::uint32_t bucketCount);

class TIEDictionary final : public TIEDictionaryObject {
public:
    TIEDictionary(std::uint32_t buckets, TIEStrHashFunction hashFunction, bool caseSensitive);
    explicit TIEDictionary(std::uint32_t buckets = 103, bool caseSensitive = false);
    ~TIEDictionary() override;
    TIEDictionary(const TIEDictionary&) = delete;
    TIEDictionary& operator=(const TIEDictionary&) = delete;

    std::string ClassName() const override { return "TIEDictionary"; }

    int Count() const noexcept { return m_count; }
    bool IsEmpty() const noexcept { return m_count == 0; }
    bool CaseSensitive() const noexcept { return m_caseSensitive; }
    // The bucket count, raised to a prime once the buckets exist.
    std::uint32_t BucketCount() const noexcept { return m_bucketCount; }

    void Clear();

    // An existing key keeps its place and its spelling and takes the new
    // value (the old one is freed); a new key goes to the end of its chain.
    void Insert(const std::string& key, std::unique_ptr<TIEDictionaryObject> value);
    void Insert(const std::string& key, std::string_view value);
    void Insert(const std::string& key, const char* value) { Insert(key, std::string_view(value)); }
    void Insert(const std::string& key, std::int32_t value);
    void Insert(const std::string& key, double value);
    void Insert(const std::string& key, bool value);

    // Null when the key is missing and silent; raises "Key \"%s\" not found"
    // otherwise. With recursive, nested dictionaries and the dictionaries in
    // lists are searched depth first, in enumeration order.
    TIEDictionaryObject* Get(const std::string& key, bool silent = false, bool recursive = false) const;
    bool HasKey(const std::string& key, bool recursive = false) const;

    std::string GetString(const std::string& key, bool recursive = false) const;
    std::int32_t GetInteger(const std::string& key, bool recursive = false) const;
    double GetDouble(const std::string& key, bool recursive = false) const;
    bool GetBoolean(const std::string& key, bool recursive = false) const;
    TIEDictionary& GetDictionary(const std::string& key, bool recursive = false) const;
    TIEObjectList& GetList(const std::string& key, bool recursive = false) const;

    // Unlinks and frees the entry; false when the key is absent.
    bool Erase(const std::string& key);
    // Unlinks the entry and hands its value to the caller (null when absent).
    std::unique_ptr<TIEDictionaryObject> Extract(const std::string& key);

    // Moves the cursor to the next entry (buckets in index order, each chain
    // in first-insertion order); at the end it returns to its start and the
    // result is false.
    bool GetNext(TIEStrStrEnumerator& current) const;

    std::string Dump(TIEDictionaryParserLang dumpType) const;
    // Adds what the text holds to this dictionary; false on a syntax error
    // (entries read before it stay).
    bool Parse(std::string_view text);
    // Becomes a copy of source through its JSON-like dump.
    void Assign(const TIEDictionary& source);

private:
    void InitBuckets();
    std::uint32_t BucketOf(const std::string& key) const;
    TIEDictionaryBucket* Find(const std::string& key) const;
    void Unlink(TIEDictionaryBucket* node);
    std::string IndexKey(const std::string& key) const;
    TIEDictionaryObject* SearchNested(const std::string& key) const;
    void DumpTo(std::string& out, TIEDictionaryParserLang lang) const;

    bool m_initDone = false;
    std::uint32_t m_bucketCount;
    std::vector<TIEDictionaryBucket*> m_buckets;
    TIEStrHashFunction m_hashFunction;
    bool m_caseSensitive;
    std::int32_t m_count = 0;
    // Direct look-up once a dictionary grows large, so that a text with very
    // many keys is not read in quadratic time; the chains still decide order.
    std::unordered_map<std::string, TIEDictionaryBucket*> m_index;
};

// Reads a JSON-like text (first non-blank "{") or an XML-like text (first
// non-blank "<"). Bad syntax never raises: it stops the reading and
// Aborted() becomes true. Nesting deeper than a fixed limit is bad syntax.
// No character or entity reference is expanded.
class TIEDictionaryParser {
public:
    explicit TIEDictionaryParser(std::string_view text);

    // A new dictionary (103 buckets, keys compared without case).
    std::unique_ptr<TIEDictionary> Parse();
    // Adds the entries read to mergeWith and returns it.
    TIEDictionary& Parse(TIEDictionary& mergeWith);

    bool Aborted() const noexcept { return m_abort; }
    TIEDictionaryParserLang Lang() const noexcept { return m_lang; }

    // Deepest nesting of objects and lists accepted.
    static constexpr int MaxDepth = 256;

private:
    bool Exhausted() const noexcept { return m_textPos >= m_text.size(); }
    char NextNonBlank();
    char PeekNonBlank() const;
    std::string ReadName();
    std::string ReadQuoted();
    bool Enter();
    // After an item of an object or list: true when a "," announces another.
    bool NextItem(char close);
    void Close(char close);
    void Leave() noexcept { --m_depth; }

    void ParseJSONObject(TIEDictionary& dict);
    std::unique_ptr<TIEDictionaryObject> ParseJSONValue();
    std::unique_ptr<TIEObjectList> ParseJSONList();
    std::unique_ptr<TIEDictionaryObject> ParseJSONLiteral();

    void ParseXMLLevel(TIEDictionary& dict);
    void ParseXMLAttributes(TIEDictionary& attrs);
    void ParseXMLElement(TIEDictionary& dict);

    std::string m_text;
    std::size_t m_textPos = 0;  // index of the next code unit
    bool m_abort = false;
    TIEDictionaryParserLang m_lang = ieplXML;
    int m_depth = 0;
};

}  // namespace ie
