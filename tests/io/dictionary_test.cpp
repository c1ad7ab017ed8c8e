/*
 * Checks a string-keyed dictionary of typed values from four sides: its hash table, its typed
 * look-ups, its text dumps, and the parser that reads JSON-like and XML-like text. Values are
 * handed over as unique pointers, so a nested dictionary or list belongs to the one it is inserted
 * in. Enumeration runs by bucket and then by insertion, so the tests that compare order choose the
 * bucket count or the hash themselves. Assigning one dictionary to another passes through text,
 * which makes the round-trip tests cover dump and parser together.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <locale>
#include <string>
#include <vector>

#include "image/io/iedictionary.h"

using namespace ie;

namespace {

// Keys in enumeration order.
std::vector<std::string> Keys(const TIEDictionary& d) {
    // A fresh enumerator stands before the first entry and GetNext answers false after the last,
    // so the loop passes over the table once.
    std::vector<std::string> keys;
    TIEStrStrEnumerator e;
    while (d.GetNext(e)) keys.push_back(e.item->key);
    return keys;
}

// Given to the constructor in place of the default hash, so that a test can place keys by hand.
// The cast keeps a byte above 127 from being negative in the remainder; the empty key has no first
// letter and goes to bucket 0.
std::uint32_t FirstLetterHash(std::string_view key, std::uint32_t buckets) {
    return key.empty() ? 0 : static_cast<unsigned char>(key[0]) % buckets;
}

std::string Repeat(const std::string& s, int n) {
    std::string r;
    r.reserve(s.size() * static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) r += s;
    return r;
}

// A value that has no conversion to text or Boolean, used to reach the cast errors; a dump shows
// it as its bare class name.
class Opaque : public TIEDictionaryObject {
public:
    std::string ClassName() const override { return "TOpaque"; }
};

}  // namespace

// --- table ---------------------------------------------------------------------

TEST(Dictionary, BucketCountBecomesAPrimeOnFirstUse) {
    // The table takes the smallest prime not below the count asked for: 100 gives 101, 9 gives 11
    // and 0 gives 2, while 103 is prime already.
    const struct { std::uint32_t asked, used; } cases[] = {{100, 101}, {103, 103}, {9, 11}, {0, 2}};
    for (const auto& c : cases) {
        TIEDictionary d(c.asked);
        EXPECT_EQ(d.BucketCount(), c.asked) << "no table before first use";
        d.Insert("k", 1);
        EXPECT_EQ(d.BucketCount(), c.used) << c.asked;
        EXPECT_EQ(d.GetInteger("k"), 1);
    }
}

TEST(Dictionary, KeysFoldOnlyAsciiLettersUnlessCaseSensitive) {
    TIEDictionary d;  // 103 buckets, case-insensitive
    d.Insert("Title", "a");
    d.Insert("TITLE", "b");
    d.Insert("\xC3\xA9", 1);  // e acute
    d.Insert("\xC3\x89", 2);  // E acute: a different key
    EXPECT_EQ(d.Count(), 3);
    EXPECT_EQ(d.GetString("title"), "b");
    const auto keys = Keys(d);
    EXPECT_NE(std::find(keys.begin(), keys.end(), "Title"), keys.end()) << "the first spelling stays";
    EXPECT_EQ(d.GetInteger("\xC3\xA9"), 1);
    EXPECT_EQ(d.GetInteger("\xC3\x89"), 2);

    TIEDictionary cs(103, true);
    cs.Insert("Title", 1);
    cs.Insert("TITLE", 2);
    EXPECT_EQ(cs.Count(), 2);
    EXPECT_FALSE(cs.HasKey("title"));
}

TEST(Dictionary, DefaultHashIsElfOverUtf16Units) {
    // Buckets from the ELF hash over UTF-16 code units, modulo 103; the
    // emoji is hashed as its surrogate pair.
    const struct { const char* key; std::uint32_t bucket; } cases[] = {
        {"TITLE", 8}, {"\xC3\xA9", 27}, {"\xC3\x89", 98}, {"\xF0\x9F\x98\x80", 94}, {"ABCDEFGHIJKLMNOP", 92}};
    // A single UTF-16 unit hashes to itself, which is easy to follow: U+00E9 is 233 and 233 - 2 *
    // 103 = 27, U+00C9 is 201 and 201 - 103 = 98. The key of sixteen letters is long enough for
    // the high bits of the hash to be folded back.
    for (const auto& c : cases) {
        TIEDictionary d(103, true);
        d.Insert(c.key, true);
        TIEStrStrEnumerator e;
        // With one key in the table the first step stops at that key's bucket, which makes the
        // hash visible from outside.
        ASSERT_TRUE(d.GetNext(e));
        EXPECT_EQ(e.bucket, c.bucket) << c.key;
    }
    // Two spellings of a key can meet in one chain only if the hash folds case as well, so "title"
    // must land in bucket 8 like "TITLE" above.
    TIEDictionary ci;
    ci.Insert("title", true);  // hashed upper-cased
    TIEStrStrEnumerator e;
    ASSERT_TRUE(ci.GetNext(e));
    EXPECT_EQ(e.bucket, 8u);
}

TEST(Dictionary, EnumerationIsBucketThenFirstInsertion) {
    TIEDictionary d(7, FirstLetterHash, true);
    // The keys alternate so that the order of insertion differs from the order of buckets. The
    // count 7 is prime and is used as it is.
    for (const char* k : {"b1", "a1", "b2", "a2", "b3"}) d.Insert(k, 0);
    // 'a' = 97 -> bucket 6, 'b' = 98 -> bucket 0
    EXPECT_EQ(Keys(d), (std::vector<std::string>{"b1", "b2", "b3", "a1", "a2"}));

    d.Insert("b1", "replaced");  // keeps its place
    d.Insert("x", 1);            // 'x' = 120 -> bucket 1
    EXPECT_EQ(Keys(d), (std::vector<std::string>{"b1", "b2", "b3", "x", "a1", "a2"}));
    EXPECT_EQ(d.Count(), 6);

    EXPECT_TRUE(d.Erase("b2"));
    EXPECT_FALSE(d.Erase("b2"));
    EXPECT_TRUE(d.Erase("b3"));  // the tail of its chain
    // The new key must follow b1, now the end of that chain; an end still pointing at the erased
    // b3 would lose it.
    d.Insert("b4", 0);
    EXPECT_EQ(Keys(d), (std::vector<std::string>{"b1", "b4", "x", "a1", "a2"}));
    EXPECT_EQ(d.Count(), 5);

    // The cursor is back at its start after the end.
    TIEStrStrEnumerator e;
    while (d.GetNext(e)) {}
    EXPECT_EQ(e.bucket, 0u);
    EXPECT_EQ(e.item, nullptr);
    ASSERT_TRUE(d.GetNext(e));
    EXPECT_EQ(e.item->key, "b1");
}

TEST(Dictionary, ReplacingAValueKeepsOneEntry) {
    TIEDictionary d;
    d.Insert("k", 1);
    // The second value has another type: the stored object is replaced as a whole, not converted
    // to the type held before.
    d.Insert("k", "text");
    EXPECT_EQ(d.Count(), 1);
    EXPECT_EQ(d.GetString("k"), "text");

    // Extract takes the entry out and hands its value to the caller. A missing key gives null
    // here, where the typed getters raise.
    auto taken = d.Extract("k");
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(static_cast<TIEDictionaryValueWideString&>(*taken).value, "text");
    EXPECT_TRUE(d.IsEmpty());
    EXPECT_EQ(d.Extract("k"), nullptr);

    d.Insert("a", 1);
    d.Clear();
    EXPECT_TRUE(d.IsEmpty());
    EXPECT_FALSE(d.HasKey("a"));
    d.Insert("a", 2);  // the table survives Clear
    EXPECT_EQ(d.GetInteger("a"), 2);
}

TEST(Dictionary, ManyKeysStayConsistent) {
    // Large enough for the direct look-up to take over from chain walks.
    TIEDictionary d;
    for (int i = 0; i < 5000; ++i) d.Insert("key" + std::to_string(i), i);
    EXPECT_EQ(d.Count(), 5000);
    // Matches key17 through case folding, so this is a replacement and the count stays at 5000.
    d.Insert("KEY17", -17);
    EXPECT_EQ(d.Count(), 5000);
    // The even numbers go and 2500 odd ones stay, among them key17 with its new value. The
    // spelling "Key" shows that erasing folds case too.
    for (int i = 0; i < 5000; i += 2) EXPECT_TRUE(d.Erase("Key" + std::to_string(i)));
    EXPECT_EQ(d.Count(), 2500);
    EXPECT_FALSE(d.HasKey("key4"));
    EXPECT_EQ(d.GetInteger("key17"), -17);
    EXPECT_EQ(d.GetInteger("key4999"), 4999);
    EXPECT_EQ(Keys(d).size(), 2500u);
    // An erased key can come back: nothing left over from the old entry may answer for it or block
    // it.
    d.Insert("key4", 4);
    EXPECT_EQ(d.GetInteger("KEY4"), 4);
}

// --- look-up -----------------------------------------------------------------

TEST(Dictionary, MissingKeyRaisesUnlessSilent) {
    TIEDictionary d;
    d.Insert("a", 1);
    // The second argument asks for silence, so a missing key gives null; GetInteger below raises
    // and names the key.
    EXPECT_EQ(d.Get("b", true), nullptr);
    EXPECT_FALSE(d.HasKey("b"));
    try {
        d.GetInteger("b");
        FAIL() << "no exception";
    } catch (const EIEException& e) {
        EXPECT_STREQ(e.what(), "Key \"b\" not found");
    }
}

TEST(Dictionary, RecursiveSearchGoesDepthFirstThroughListsOfDictionaries) {
    TIEDictionary d(1);  // one bucket: enumeration in insertion order
    auto empty = std::make_unique<TIEDictionary>();
    empty->Insert("other", 0);
    d.Insert("first", std::move(empty));  // holds no "deep": the search goes on

    auto inner = std::make_unique<TIEDictionary>();
    auto list = std::make_unique<TIEObjectList>();
    // A plain number in the list has nothing to search in and must be stepped over on the way to
    // the dictionary behind it.
    list->Add(std::make_unique<TIEDictionaryValueInteger>(3));
    auto leaf = std::make_unique<TIEDictionary>();
    leaf->Insert("deep", "found");
    list->Add(std::move(leaf));
    inner->Insert("items", std::move(list));
    d.Insert("nested", std::move(inner));
    auto later = std::make_unique<TIEDictionary>();
    later->Insert("deep", "too late");
    d.Insert("later", std::move(later));

    // Without the second argument a look-up stays at the top level; with it the search enters
    // "nested" and its list before "later", so "found" wins over "too late".
    EXPECT_FALSE(d.HasKey("deep"));
    EXPECT_TRUE(d.HasKey("DEEP", true));
    EXPECT_EQ(d.GetString("deep", true), "found");
    EXPECT_THROW(d.GetString("absent", true), EIEException);
}

TEST(Dictionary, TypedGettersConvertOrRaise) {
    TIEDictionary d;
    d.Insert("s7", "7");
    d.Insert("sword", "no number");
    d.Insert("scomma", "1,5");
    d.Insert("strue", "true");
    d.Insert("sTrue", "True ");  // same key, case-insensitive: replaces
    d.Insert("i7", 7);
    d.Insert("ineg", -42);
    d.Insert("f", -2.7);
    d.Insert("b", true);
    auto withText = std::make_unique<TIEDictionary>();
    // A dictionary with a "#text" entry answers the text and number getters with that entry, so
    // "node" reads as "12", 12 and 12.0 below. Parsed XML elements depend on this.
    withText->Insert("#text", "12");
    d.Insert("node", std::move(withText));
    d.Insert("obj", std::make_unique<Opaque>());

    EXPECT_EQ(d.GetString("i7"), "7");
    EXPECT_EQ(d.GetString("ineg"), "-42");
    EXPECT_EQ(d.GetString("f"), "-2.7");
    EXPECT_EQ(d.GetString("node"), "12");
    EXPECT_THROW(d.GetString("b"), EIEInvalidCast);
    EXPECT_THROW(d.GetString("obj"), EIEInvalidCast);

    EXPECT_EQ(d.GetInteger("s7"), 7);
    // The fraction is cut off toward zero: -2.7 gives -2, where rounding would give -3.
    EXPECT_EQ(d.GetInteger("f"), -2);
    EXPECT_EQ(d.GetInteger("node"), 12);
    EXPECT_THROW(d.GetInteger("sword"), EIEConvertError);
    // Handlers are tried in order, so the narrow type stands first; placed second, a cast error
    // could pass for the general one.
    try {
        d.GetInteger("b");
        FAIL() << "no exception";
    } catch (const EIEInvalidCast&) {
        FAIL() << "a Boolean is not an invalid cast here";
    } catch (const EIEException& e) {
        EXPECT_STREQ(e.what(), "Not integer value");
    }

    // A comma is accepted as the decimal point. Text that is no number reads as 0.0 here, while
    // GetInteger raises on the same text.
    EXPECT_DOUBLE_EQ(d.GetDouble("scomma"), 1.5);
    EXPECT_DOUBLE_EQ(d.GetDouble("sword"), 0.0);
    EXPECT_DOUBLE_EQ(d.GetDouble("i7"), 7.0);
    EXPECT_DOUBLE_EQ(d.GetDouble("node"), 12.0);
    EXPECT_THROW(d.GetDouble("b"), EIEInvalidCast);

    // Text that is not recognised answers false instead of raising; the value here has a space at
    // its end.
    EXPECT_FALSE(d.GetBoolean("strue"));  // replaced by "True "
    EXPECT_TRUE(d.GetBoolean("i7"));
    EXPECT_TRUE(d.GetBoolean("f"));
    EXPECT_TRUE(d.GetBoolean("b"));
    EXPECT_THROW(d.GetBoolean("obj"), EIEInvalidCast);

    // These two getters convert nothing: a number is no dictionary, and a single dictionary is not
    // taken for a list of one. Code that reads repeatable elements has to expect both forms.
    EXPECT_THROW(d.GetDictionary("i7"), EIEInvalidCast);
    EXPECT_THROW(d.GetList("node"), EIEInvalidCast);
    EXPECT_EQ(d.GetDictionary("node").Count(), 1);
}

// --- dump ----------------------------------------------------------------------

TEST(Dictionary, DumpForms) {
    // Dumps follow the enumeration, and a count of 1 makes that the order of insertion, so whole
    // strings can be compared.
    TIEDictionary d(1);
    d.Insert("n", 5);
    d.Insert("say \"hi\"", "a \"quoted\" text");
    d.Insert("f", 2.5);
    d.Insert("b", false);
    auto list = std::make_unique<TIEObjectList>();
    list->Add(std::make_unique<TIEDictionaryValueInteger>(-1));
    list->Add(std::make_unique<TIEDictionaryValueWideString>("x"));
    d.Insert("l", std::move(list));
    auto inner = std::make_unique<TIEDictionary>(1);
    inner->Insert("z", true);
    d.Insert("d", std::move(inner));
    d.Insert("o", std::make_unique<Opaque>());

    EXPECT_EQ(d.Dump(ieplJSON),
              "{\"n\":5,\"say \\\"hi\\\"\":\"a \\\"quoted\\\" text\",\"f\":2.5,\"b\":false,"
              "\"l\":[-1,\"x\"],\"d\":{\"z\":true},\"o\":TOpaque}");
    // The XML form also puts a backslash before a quote instead of using an entity. List items
    // follow each other without a separator, so -1 and "x" come out as -1x.
    EXPECT_EQ(d.Dump(ieplXML),
              "<n>5</n><say \\\"hi\\\">a \\\"quoted\\\" text</say \\\"hi\\\"><f>2.5</f><b>false</b>"
              "<l>-1x</l><d><z>true</z></d><o>TOpaque</o>");
    EXPECT_EQ(TIEDictionary().Dump(ieplJSON), "{}");
    EXPECT_EQ(TIEDictionary().Dump(ieplXML), "");
}

TEST(Dictionary, FloatTextIsLocaleFree) {
    struct CommaPunct : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
    };
    // The locale takes over the facet and deletes it by its reference count, so the bare new needs
    // no matching delete.
    const std::locale saved = std::locale::global(std::locale(std::locale::classic(), new CommaPunct));
    // Text has at most 15 significant digits, which turns 0.1 + 0.2 into 0.3. A number of 15
    // digits is still written plainly; one of 16 is rounded and gets an exponent. Among the small
    // ones 0.00001 stays plain and 1.5e-7 does not.
    const struct { double v; const char* text; } cases[] = {
        {2.5, "2.5"},         {2.0, "2"},           {-0.5, "-0.5"},   {0.0, "0"},
        {0.1 + 0.2, "0.3"},   {1e20, "1E20"},       {1.5e-7, "1.5E-7"}, {0.00001, "0.00001"},
        {123456789012345.0, "123456789012345"},     {1234567890123456.0, "1.23456789012346E15"},
        {1.0 / 3.0, "0.333333333333333"}};
    for (const auto& c : cases) {
        TIEDictionary d;
        d.Insert("v", c.v);
        EXPECT_EQ(d.GetString("v"), c.text) << c.v;
    }
    TIEDictionary d;
    d.Insert("s", "2.25");
    EXPECT_DOUBLE_EQ(d.GetDouble("s"), 2.25);
    // The global locale belongs to the whole process; left in place, the comma would reach the
    // tests that run later.
    std::locale::global(saved);
}

// --- JSON-like text ------------------------------------------------------------

TEST(DictionaryParse, JsonValues) {
    TIEDictionary d;
    ASSERT_TRUE(d.Parse(" {\"i\": -12, \"f\":1.50, \"t\":true, \"n\" : false, \"s\":\"a \\\"b\\\"\","
                        "\"bad\":abc, \"l\":[1, \"x\", {\"k\":2}, []], \"o\":{}, 'q':\"single\", \"r\":'bare'}"));
    EXPECT_EQ(d.GetInteger("i"), -12);
    // GetDouble would accept an integer as well, so the cast is what proves that 1.50 was stored
    // as a floating value.
    ASSERT_NE(dynamic_cast<TIEDictionaryValueDouble*>(d.Get("f")), nullptr);
    EXPECT_DOUBLE_EQ(d.GetDouble("f"), 1.5);
    EXPECT_TRUE(d.GetBoolean("t"));
    EXPECT_FALSE(d.GetBoolean("n"));
    EXPECT_EQ(d.GetString("s"), "a \"b\"");
    // An unknown bare word is no syntax error: it reads as the integer 0 and parsing goes on with
    // the next key.
    EXPECT_EQ(d.GetInteger("bad"), 0);
    const TIEObjectList& l = d.GetList("l");
    ASSERT_EQ(l.Count(), 4);
    EXPECT_EQ(static_cast<TIEDictionaryValueWideString*>(l.Items(1))->value, "x");
    EXPECT_EQ(d.GetInteger("k", true), 2);
    EXPECT_TRUE(d.GetDictionary("o").IsEmpty());
    EXPECT_EQ(d.GetString("q"), "single");
    EXPECT_EQ(d.GetInteger("r"), 0) << "an apostrophe does not start a text value";
    // Valid indexes run from 0 to Count() - 1, here 3; the count itself already raises.
    EXPECT_THROW(l.Items(4), EIEException);
}

TEST(DictionaryParse, RepeatedKeysBecomeAList) {
    TIEDictionary d;
    ASSERT_TRUE(d.Parse("{\"a\":1,\"A\":2,\"b\":0,\"a\":\"three\"}"));
    // The first repeat turns the value into a list and the next joins that list, so three values
    // give one flat list in text order.
    const TIEObjectList& l = d.GetList("a");
    ASSERT_EQ(l.Count(), 3);
    EXPECT_EQ(static_cast<TIEDictionaryValueInteger*>(l.Items(0))->value, 1);
    EXPECT_EQ(static_cast<TIEDictionaryValueInteger*>(l.Items(1))->value, 2);
    EXPECT_EQ(static_cast<TIEDictionaryValueWideString*>(l.Items(2))->value, "three");
    EXPECT_EQ(d.Count(), 2);

    // Parsing adds to what is there.
    ASSERT_TRUE(d.Parse("{\"b\":5}"));
    EXPECT_EQ(d.GetList("b").Count(), 2);
}

TEST(DictionaryParse, SyntaxErrorsStopButKeepWhatWasRead) {
    // A key counts once its value has begun, so a half-read list, text or dictionary is kept,
    // while "b" without its colon is not. A false result therefore does not mean an empty
    // dictionary.
    const struct { const char* text; int kept; } cases[] = {
        {"", 0},
        {"   ", 0},
        {"plain text", 0},
        {"[1,2]", 0},
        {"{\"a\":1,\"b\" 2}", 1},
        {"{\"a\":1 \"b\":2}", 1},
        {"{\"a\":1,", 1},
        {"{\"a\":[1,2", 1},
        {"{\"a\":[1 2]}", 1},
        {"{\"a\":\"unterminated", 1},
        {"{\"a\":{\"b\":1}", 1},
    };
    for (const auto& c : cases) {
        TIEDictionary d;
        EXPECT_FALSE(d.Parse(c.text)) << c.text;
        EXPECT_EQ(d.Count(), c.kept) << c.text;
    }
    TIEDictionaryParser p("{\"a\":1}");
    EXPECT_EQ(p.Lang(), ieplJSON);
    auto d = p.Parse();
    EXPECT_FALSE(p.Aborted());
    EXPECT_EQ(d->GetInteger("a"), 1);
}

TEST(DictionaryParse, JsonRoundTripsThroughDumpAndAssign) {
    TIEDictionary src;
    src.Insert("text", "quote \" and <angle> & \xC3\xA9\xF0\x9F\x98\x80");
    // A difference, because the literal 2147483648 does not fit an int and its negation would have
    // a wider type.
    src.Insert("int", -2147483647 - 1);
    src.Insert("frac", 0.125);
    src.Insert("whole", 2.0);
    src.Insert("big", 1e20);
    // A whole number above 2147483647: read back as a 32-bit integer it would lose its value.
    src.Insert("wide", 3e9);
    src.Insert("yes", true);
    auto inner = std::make_unique<TIEDictionary>();
    auto list = std::make_unique<TIEObjectList>();
    list->Add(std::make_unique<TIEDictionaryValueDouble>(-3.75));
    list->Add(std::make_unique<TIEDictionary>());
    inner->Insert("list", std::move(list));
    src.Insert("inner", std::move(inner));

    TIEDictionary copy(7, true);
    copy.Insert("stale", 1);
    copy.Assign(src);
    EXPECT_FALSE(copy.HasKey("stale"));
    EXPECT_EQ(copy.Count(), src.Count());
    EXPECT_EQ(copy.GetString("text"), src.GetString("text"));
    EXPECT_EQ(copy.GetInteger("int"), -2147483647 - 1);
    EXPECT_DOUBLE_EQ(copy.GetDouble("frac"), 0.125);
    // The dump writes 2.0 as "2", which the parser takes for an integer, so the stored type can
    // change in a copy.
    ASSERT_NE(dynamic_cast<TIEDictionaryValueInteger*>(copy.Get("whole")), nullptr)
        << "a whole floating value comes back as an integer";
    EXPECT_EQ(copy.GetInteger("whole"), 2);
    EXPECT_DOUBLE_EQ(copy.GetDouble("big"), 1e20);
    EXPECT_DOUBLE_EQ(copy.GetDouble("wide"), 3e9);
    EXPECT_TRUE(copy.GetBoolean("yes"));
    EXPECT_EQ(copy.GetDictionary("inner").GetList("list").Count(), 2);
    // Keys now follow the copy's own (case-sensitive) rule.
    EXPECT_FALSE(copy.HasKey("TEXT"));

    // After one pass through text the dump is stable.
    TIEDictionary again, third;
    again.Assign(copy);
    third.Assign(again);
    EXPECT_EQ(third.Dump(ieplJSON), again.Dump(ieplJSON));

    // Clearing the target before the source has been read would lose everything here, as they are
    // the same object.
    copy.Assign(copy);  // self-assignment keeps the content
    EXPECT_EQ(copy.GetString("text"), src.GetString("text"));
}

// --- XML-like text ---------------------------------------------------------------

TEST(DictionaryParse, XmlElementWithAttributesAndMixedContent) {
    TIEDictionary d;
    ASSERT_TRUE(d.Parse("<a k=\"v\">some text <b/> more text </a>"));
    ASSERT_EQ(d.Count(), 1);
    const TIEDictionary& a = d.GetDictionary("a");
    // The attribute and "#content" are the two entries. Child elements and text lie one level
    // further down, so a child cannot collide with an attribute of the same name.
    EXPECT_EQ(a.Count(), 2);
    EXPECT_EQ(a.GetString("k"), "v");
    const TIEDictionary& content = a.GetDictionary("#content");
    EXPECT_EQ(content.Count(), 2);
    EXPECT_TRUE(content.GetDictionary("b").IsEmpty());
    // The pieces on both sides of the child element are trimmed and joined with one space.
    EXPECT_EQ(content.GetString("#text"), "some text more text");
    EXPECT_EQ(d.GetString("a"), "some text more text");
}

TEST(DictionaryParse, XmlSiblingsInstructionsAndQuoting) {
    TIEDictionary d;
    ASSERT_TRUE(d.Parse("<?xml version=\"1.0\" encoding='UTF-8'?>\n"
                        "<list>\n  <item id='1'>one</item>\n  <item id=\"2\" id=\"3\">two &amp; more</item>\n"
                        "</list>\n"));
    EXPECT_EQ(d.GetDictionary("xml").GetString("encoding"), "UTF-8");
    const TIEObjectList& items = d.GetDictionary("list").GetDictionary("#content").GetList("item");
    ASSERT_EQ(items.Count(), 2);
    const auto& second = dynamic_cast<const TIEDictionary&>(*items.Items(1));
    // A repeated attribute replaces the earlier value, 3 over 2, while a repeated element such as
    // item makes a list.
    EXPECT_EQ(second.GetString("id"), "3");
    // An element that holds text and no child has the text itself as "#content", not a dictionary
    // with "#text" inside.
    EXPECT_EQ(second.GetString("#content"), "two &amp; more") << "no entity is expanded";
    EXPECT_FALSE(d.HasKey("#text")) << "blank text is not kept";
}

TEST(DictionaryParse, XmpPacketLoadsIntoNestedDictionaries) {
    const std::string xmp =
        "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
        " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
        "  <rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">\n"
        "   <xmp:CreatorTool>Scanner 2.1</xmp:CreatorTool>\n"
        "   <xmp:Rating>4</xmp:Rating>\n"
        "  </rdf:Description>\n"
        " </rdf:RDF>\n"
        "</x:xmpmeta>\n"
        "<?xpacket end=\"w\"?>";
    TIEDictionary d;
    auto xmpDict = std::make_unique<TIEDictionary>();
    ASSERT_TRUE(xmpDict->Parse(xmp));
    d.Insert("XMP", std::move(xmpDict));
    // The prefix is simply a part of the key, and the recursive search saves the caller from
    // naming each level on the way down.
    EXPECT_EQ(d.GetString("xmp:CreatorTool", true), "Scanner 2.1");
    EXPECT_EQ(d.GetInteger("xmp:rating", true), 4);
    // The opening and the closing instruction share one name, so they end up in a list.
    EXPECT_EQ(d.GetDictionary("XMP").GetList("xpacket").Count(), 2);
}

TEST(DictionaryParse, XmlMalformedTexts) {
    // Missing or mismatched closing tags are tolerated, and so is a text that ends inside a tag.
    // An attribute without a quoted value, a comment, and an instruction without its closing
    // question mark are errors.
    const struct { const char* text; bool ok; } cases[] = {
        {"<a>unclosed", true},
        {"<a><b></a>", true},
        {"<a x=1/>", false},
        {"<a x/>", false},
        {"<!-- a comment -->", false},
        {"<?pi a=\"1\">", false},
        {"</a>", true},
        {"<", true},
        {"<a x=\"1\"", true},
    };
    for (const auto& c : cases) {
        TIEDictionary d;
        EXPECT_EQ(d.Parse(c.text), c.ok) << c.text;
    }
    TIEDictionary d;
    EXPECT_FALSE(d.Parse("<ok/><a x=1/>"));
    EXPECT_TRUE(d.HasKey("ok")) << "what was read before the error stays";
}

TEST(DictionaryParse, XmlDumpReadsBack) {
    TIEDictionary src;
    src.Insert("title", "A \"quoted\" title");
    src.Insert("pages", 12);
    src.Insert("scale", 0.75);
    src.Insert("color", true);
    auto info = std::make_unique<TIEDictionary>();
    info->Insert("author", "me");
    src.Insert("info", std::move(info));

    TIEDictionary back;
    ASSERT_TRUE(back.Parse(src.Dump(ieplXML)));
    EXPECT_EQ(back.Count(), src.Count());
    EXPECT_EQ(back.GetString("title"), "A \"quoted\" title");
    EXPECT_EQ(back.GetInteger("pages"), 12);
    EXPECT_DOUBLE_EQ(back.GetDouble("scale"), 0.75);
    EXPECT_TRUE(back.GetBoolean("color"));
    // The search is recursive because the parser puts child content under "#content", a level that
    // the source did not have.
    EXPECT_EQ(back.GetString("author", true), "me");
}

// --- hostile texts ---------------------------------------------------------------

TEST(DictionaryParse, DeepNestingIsRefusedWithoutRecursingAway) {
    // The three texts are well formed, so depth is the only ground for refusing them. Each kind of
    // nesting is tried: dictionaries, lists and elements.
    const int n = 100000;
    const std::string texts[] = {
        Repeat("{\"a\":", n) + Repeat("}", n),
        "{\"a\":" + Repeat("[", n) + Repeat("]", n) + "}",
        Repeat("<a>", n) + Repeat("</a>", n),
    };
    for (const auto& t : texts) {
        TIEDictionary d;
        EXPECT_FALSE(d.Parse(t)) << t.substr(0, 8);
    }
    // Real documents are far shallower than the limit.
    const std::string deepJson = Repeat("{\"a\":", 100) + "1" + Repeat("}", 100);
    TIEDictionary ok;
    EXPECT_TRUE(ok.Parse(deepJson));
    // One key at each level leaves no order to vary, so the dump must equal the text exactly.
    EXPECT_EQ(ok.Dump(ieplJSON), deepJson);
    TIEDictionary okXml;
    // An element takes two levels, its own dictionary and the one for "#content", so 50 elements
    // come to about 100 levels of JSON when they are dumped.
    EXPECT_TRUE(okXml.Parse(Repeat("<b>", 50) + "x" + Repeat("</b>", 50)));
    TIEDictionary copy;
    copy.Assign(okXml);  // the deepest XML accepted still passes through text
    EXPECT_EQ(copy.Dump(ieplJSON), okXml.Dump(ieplJSON));
}

TEST(DictionaryParse, LongBlankRunsAndManyKeys) {
    TIEDictionary d;
    // Trimming has to pass two million blanks in one go; starting again at each of them would take
    // quadratic time.
    ASSERT_TRUE(d.Parse("<a>" + std::string(2000000, ' ') + "x</a>"));
    EXPECT_EQ(d.GetString("a"), "x");

    std::string many = "<r>";
    // Each name comes twice in a row, so every second element must find the first one among up to
    // 50000 keys and turn it into a list.
    for (int i = 0; i < 50000; ++i) many += "<k" + std::to_string(i) + "/><k" + std::to_string(i) + "/>";
    many += "</r>";
    TIEDictionary m;
    ASSERT_TRUE(m.Parse(many));
    const TIEDictionary& content = m.GetDictionary("r").GetDictionary("#content");
    EXPECT_EQ(content.Count(), 50000);
    EXPECT_EQ(content.GetList("k49999").Count(), 2);
}
