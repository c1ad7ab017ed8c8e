// IPTC records of an image: an ordered list of (record, dataset, value)
// triples, read from and written to the IPTC standard buffer (the record
// stream, optionally wrapped in a Photoshop image-resource block).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ie {

// The data of one Photoshop image resource ("8BIM", id, padded name,
// 32-bit size, data) found inside a block of resources.
struct TIEPhotoshopResource {
    std::uint16_t id = 0;
    std::span<const std::uint8_t> data;
};

// Walks a block of Photoshop image resources (optionally after the
// "Photoshop 3.0" header) and returns the first resource with the given id.
// Every size is checked against what remains; a malformed block ends the
// walk. Returns false when no complete resource with that id was found.
bool IEFindPhotoshopResource(std::span<const std::uint8_t> block, std::uint16_t id, TIEPhotoshopResource& found);

class TIEIPTCInfoList {
public:
    TIEIPTCInfoList() = default;
    TIEIPTCInfoList(const TIEIPTCInfoList&) = delete;
    TIEIPTCInfoList& operator=(const TIEIPTCInfoList&) = delete;

    int Count() const noexcept { return static_cast<int>(fItems.size()); }

    int AddStringItem(int ARecordNumber, int ADataSet, std::string_view Value);
    int AddBufferItem(int ARecordNumber, int ADataSet, const void* Buffer, std::size_t BufferLength);
    void InsertStringItem(int idx, int ARecordNumber, int ADataSet, std::string_view Value);
    void Clear();
    int IndexOf(int ARecordNumber, int ADataSet) const noexcept;
    void DeleteItem(int idx);
    void Assign(const TIEIPTCInfoList* Source);

    // The value bytes of record idx; nullptr / 0 when idx is out of range.
    const std::uint8_t* GetItemData(int idx) const noexcept;
    int GetItemLength(int idx) const noexcept;

    // The value as text. Values are 8-bit text in Windows-1252 unless the
    // list holds the coded-character-set record (1:90) that announces UTF-8;
    // the text side is UTF-8 either way.
    std::string Strings(int idx) const;
    void SetStrings(int idx, std::string_view text);

    int RecordNumber(int idx) const { return item(idx).record; }
    void SetRecordNumber(int idx, int v) { item(idx).record = v; }
    int DataSet(int idx) const { return item(idx).dataset; }
    void SetDataSet(int idx, int v) { item(idx).dataset = v; }

    bool UserChanged() const noexcept { return fUserChanged; }
    void SetUserChanged(bool v) noexcept { fUserChanged = v; }

    // The standard buffer: with WriteHeader, inside a Photoshop resource
    // block (id 0x0404); without, after the record-version record. Empty
    // when the list holds no records. Raises EIEException when the records
    // do not fit the 32-bit sizes of the format.
    std::vector<std::uint8_t> SaveToStandardBuffer(bool WriteHeader) const;
    // Clears the list and reads every complete record of the buffer; true
    // when at least one record was read. Never reads outside the buffer.
    bool LoadFromStandardBuffer(const void* Buffer, std::size_t BufferLength);

    // Text conversions used for values, following the list's character set.
    std::string ValueToText(std::span<const std::uint8_t> value) const;
    std::string TextToValue(std::string_view text) const;

private:
    struct Item {
        std::int32_t record = 0;
        std::int32_t dataset = 0;
        std::vector<std::uint8_t> value;
    };
    Item& item(int idx);
    const Item& item(int idx) const;
    bool valid(int idx) const noexcept { return idx >= 0 && idx < Count(); }
    bool valuesAreUtf8() const noexcept;

    std::vector<Item> fItems;
    bool fUserChanged = false;
};

}  // namespace ie
