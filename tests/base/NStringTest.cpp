/*
 * Tests NString, a wide string with two empty states: null, the default, and allocated empty. They
 * differ only in comparisons: a null string compares below everything, even "" and itself, while
 * an allocated empty one equals "", and the helpers below tell them apart that way. The tests
 * check which operations keep the null state and which allocate, how out-of-range indexes, counts
 * and sizes are clamped or ignored, and that operations given pointers into the string's own
 * buffer still give the expected text. HeapIntact runs after the edits that reallocate.
 */
#include "base/NString.h"

#include <gtest/gtest.h>

#include <climits>
#include <malloc.h>
#include <string>
#include <utility>
#include <vector>

namespace {

// The null state and the allocated empty state differ only in comparisons.
bool IsNullState(const NString& s)
{
    // Compare(L"") is -1 only in the null state, because an allocated empty string equals "".
    return s.IsEmpty() && s.Compare(L"") == -1;
}

bool IsAllocatedEmpty(const NString& s)
{
    return s.IsEmpty() && s.Compare(L"") == 0;
}

// The runtime's heap check: catches writes past a block after in-place edits.
bool HeapIntact()
{
    // _heapchk walks the runtime heap and reports damage such as a write past a block's end, which
    // an in-place edit with a wrong size would cause.
    return _heapchk() == _HEAPOK;
}

}  // namespace

// ---------------------------------------------------------------------------
// States

TEST(NStringStateTest, ConstructionGivesNullOrAllocatedAsDocumented)
{
    NString defaulted;
    // The default is the null state, yet its length is 0 and c_str gives "" rather than a null
    // pointer.
    EXPECT_TRUE(IsNullState(defaulted));
    EXPECT_EQ(defaulted.GetLength(), 0);
    EXPECT_TRUE(defaulted.IsBlank());
    EXPECT_STREQ(defaulted.c_str(), L"");

    // Copying a null string does not copy the state: the copy is allocated empty.
    NString copyOfNull(defaulted);
    EXPECT_TRUE(IsAllocatedEmpty(copyOfNull));

    // A null pointer is taken as "" and allocates, just like L"".
    EXPECT_TRUE(IsAllocatedEmpty(NString(static_cast<const wchar_t*>(nullptr))));
    EXPECT_TRUE(IsAllocatedEmpty(NString(L"")));

    // A repeat count of 0 or less leaves the string null; 3 gives "xxx".
    EXPECT_TRUE(IsNullState(NString(L'x', 0)));
    EXPECT_TRUE(IsNullState(NString(L'x', -1)));
    EXPECT_STREQ(NString(L'x', 3).c_str(), L"xxx");
}

TEST(NStringStateTest, AssignmentKeepsOrReplacesTheState)
{
    NString nullA, nullB;
    // Assigning null to null keeps it null, but assigning null to a string with text leaves
    // allocated empty.
    nullA = nullB;
    EXPECT_TRUE(IsNullState(nullA));

    NString text(L"abc");
    text = nullB;
    EXPECT_TRUE(IsAllocatedEmpty(text));

    NString kept(L"keep");
    // A null pointer, through operator= or Assign, changes nothing: text stays and a null string
    // stays null.
    kept = static_cast<const wchar_t*>(nullptr);
    EXPECT_STREQ(kept.c_str(), L"keep");
    kept.Assign(nullptr);
    EXPECT_STREQ(kept.c_str(), L"keep");
    kept.Assign(L"new");
    EXPECT_STREQ(kept.c_str(), L"new");

    NString stillNull;
    stillNull = static_cast<const wchar_t*>(nullptr);
    EXPECT_TRUE(IsNullState(stillNull));

    NString self(L"self");
    NString& alias = self;
    self = alias;
    EXPECT_STREQ(self.c_str(), L"self");

    // Assigning a pointer into the string's own text.
    NString inner(L"abcdef");
    // The source points into the string's own buffer; "abcdef" + 2 reads "cdef", which must become
    // the new text.
    inner = inner.c_str() + 2;
    EXPECT_STREQ(inner.c_str(), L"cdef");
}

TEST(NStringStateTest, MovesBehaveLikeCopiesOfTheText)
{
    NString source(L"abc");
    const wchar_t* buffer = source.c_str();
    NString moved(std::move(source));
    // The move takes the buffer itself, so the pointer is unchanged.
    EXPECT_EQ(moved.c_str(), buffer);
    EXPECT_STREQ(moved.c_str(), L"abc");

    NString nullSource;
    // Moving from a null string still gives allocated empty, as a copy would.
    NString fromNull(std::move(nullSource));
    EXPECT_TRUE(IsAllocatedEmpty(fromNull));

    NString nullTarget;
    // A null target stays null when given a null temporary, but a target with text becomes
    // allocated empty.
    nullTarget = NString();
    EXPECT_TRUE(IsNullState(nullTarget));

    NString textTarget(L"x");
    textTarget = NString();
    EXPECT_TRUE(IsAllocatedEmpty(textTarget));

    NString target(L"old");
    target = NString(L"new");
    EXPECT_STREQ(target.c_str(), L"new");
}

TEST(NStringStateTest, CopiesAreDeep)
{
    NString original(L"abc");
    NString copy(original);
    // Each copy has its own buffer, so SetAt and MakeUpper on one leave the original and the other
    // vector elements alone.
    EXPECT_NE(copy.c_str(), original.c_str());
    copy.SetAt(0, L'X');
    EXPECT_STREQ(original.c_str(), L"abc");

    std::vector<NString> list(3, original);
    list[1].MakeUpper();
    EXPECT_STREQ(list[0].c_str(), L"abc");
    EXPECT_STREQ(list[1].c_str(), L"ABC");
}

// ---------------------------------------------------------------------------
// Characters

TEST(NStringCharTest, IndexesOutsideTheTextAreIgnored)
{
    NString s(L"abc");
    // GetAt answers 0 for any index below 0 or at or past the length, and for a null string.
    EXPECT_EQ(s.GetAt(-1), 0);
    EXPECT_EQ(s.GetAt(3), 0);
    EXPECT_EQ(s.GetAt(INT_MAX), 0);
    EXPECT_EQ(s[2], L'c');
    EXPECT_EQ(NString().GetAt(0), 0);

    // SetAt ignores indexes outside 0 to length-1; writing NUL at 1 shortens the string and
    // GetLength follows: "abc" becomes "a" of length 1.
    s.SetAt(3, L'x');
    s.SetAt(-1, L'x');
    EXPECT_STREQ(s.c_str(), L"abc");
    s.SetAt(1, 0);
    EXPECT_STREQ(s.c_str(), L"a");
    EXPECT_EQ(s.GetLength(), 1);

    NString null;
    // SetAt on a null string does not allocate.
    null.SetAt(0, L'x');
    EXPECT_TRUE(IsNullState(null));
}

TEST(NStringCharTest, BlankMeansSpacesOnly)
{
    // Only U+0020 counts as blank; tab and the ideographic space U+3000 do not, and an empty or
    // null string is blank.
    const struct { const wchar_t* text; bool blank; } cases[] = {
        {L"", true}, {L"   ", true}, {L"\t", false}, {L" a ", false}, {L"\x3000", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NString(c.text).IsBlank(), c.blank) << c.text;
    EXPECT_TRUE(NString().IsBlank());
}

TEST(NStringCharTest, EmptyKeepsTheState)
{
    NString text(L"abc");
    // Empty clears the text but keeps the state: allocated stays allocated, null stays null.
    text.Empty();
    EXPECT_TRUE(IsAllocatedEmpty(text));
    NString null;
    null.Empty();
    EXPECT_TRUE(IsNullState(null));
}

// ---------------------------------------------------------------------------
// Appending

TEST(NStringAppendTest, AppendsAndConcatenates)
{
    NString s(L"ab");
    s += L"cd";
    s += NString(L"ef");
    s += L'g';
    // Append(nullptr) adds nothing.
    s.Append(nullptr);
    EXPECT_STREQ(s.c_str(), L"abcdefg");

    NString null;
    // Appending "" to a null string allocates it, and appending a character to null gives that
    // character.
    null.Append(L"");
    EXPECT_TRUE(IsAllocatedEmpty(null));
    NString nullChar;
    nullChar.AppendChar(L'z');
    EXPECT_STREQ(nullChar.c_str(), L"z");

    EXPECT_STREQ((NString(L"a") + NString(L"b")).c_str(), L"ab");
    EXPECT_STREQ((NString(L"a") + L"b").c_str(), L"ab");
    EXPECT_STREQ((L"a" + NString(L"b")).c_str(), L"ab");
    // Concatenating two null strings, or a null string and a null pointer, gives an allocated
    // empty result.
    EXPECT_TRUE(IsAllocatedEmpty(NString() + NString()));
    EXPECT_TRUE(IsAllocatedEmpty(NString() + static_cast<const wchar_t*>(nullptr)));
}

TEST(NStringAppendTest, AppendingItsOwnTextIsSafe)
{
    NString s(L"abc");
    // The right side is the string itself: "abc" doubles to "abcabc", and appending from index 4
    // of its own buffer adds "bc", 8 units in all.
    s += s;
    EXPECT_STREQ(s.c_str(), L"abcabc");
    s.Append(s.c_str() + 4);
    EXPECT_STREQ(s.c_str(), L"abcabcbc");

    // Grow through many reallocations while appending itself.
    NString grown(L"xy");
    // 12 doublings take 2 units to 2 << 12 = 8192, the last, at index 8191, being 'y'; each
    // doubling appends the string to itself across a reallocation.
    for (int i = 0; i < 12; ++i)
        grown += grown;
    EXPECT_EQ(grown.GetLength(), 2 << 12);
    EXPECT_EQ(grown.GetAt(8191), L'y');
    EXPECT_TRUE(HeapIntact());
}

// ---------------------------------------------------------------------------
// In-place changes

TEST(NStringEditTest, CaseMappingTouchesAsciiOnly)
{
    // Only a to z and A to Z change case; é, É, ā and the neighbouring [ ` { @ are kept.
    NString upper(L"abz\x00E9\x00C9\x0101[`{");
    upper.MakeUpper();
    EXPECT_STREQ(upper.c_str(), L"ABZ\x00E9\x00C9\x0101[`{");
    NString lower(L"ABZ\x00C9\x00E9@[");
    lower.MakeLower();
    EXPECT_STREQ(lower.c_str(), L"abz\x00C9\x00E9@[");

    NString reversed(L"abcd");
    reversed.MakeReverse();
    EXPECT_STREQ(reversed.c_str(), L"dcba");

    NString null;
    null.MakeUpper();
    null.MakeLower();
    null.MakeReverse();
    EXPECT_TRUE(IsNullState(null));
}

TEST(NStringEditTest, Trims)
{
    struct Case {
        const wchar_t* text;
        void (*trim)(NString&);
        const wchar_t* expected;
    };
    // Without an argument the trims remove spaces, tabs, CR and LF; with a character they remove
    // runs of it, with a string runs of any of its characters. A null set removes nothing, and
    // removing everything leaves "".
    const Case cases[] = {
        {L" \t\r\n a b ", [](NString& s) { s.TrimLeft(); }, L"a b "},
        {L"   ", [](NString& s) { s.TrimLeft(); }, L""},
        {L"   ", [](NString& s) { s.TrimLeft(L' '); }, L""},
        {L"xxaxx", [](NString& s) { s.TrimLeft(L'x'); }, L"axx"},
        {L"-+-a-+", [](NString& s) { s.TrimLeft(L"+-"); }, L"a-+"},
        {L"abc", [](NString& s) { s.TrimLeft(static_cast<const wchar_t*>(nullptr)); }, L"abc"},
        {L"  ", [](NString& s) { s.TrimRight(); }, L""},
        {L"a b  ", [](NString& s) { s.TrimRight(); }, L"a b"},
        {L" a\t\n", [](NString& s) { s.TrimRight(); }, L" a"},
        {L"xxaxx", [](NString& s) { s.TrimRight(L'x'); }, L"xxa"},
        {L"-a-+-", [](NString& s) { s.TrimRight(L"+-"); }, L"-a"},
        {L"+-+", [](NString& s) { s.TrimRight(L"+-"); }, L""},
    };
    for (const Case& c : cases) {
        NString s(c.text);
        c.trim(s);
        EXPECT_STREQ(s.c_str(), c.expected) << L"[" << c.text << L"]";
    }

    // Every trim leaves a null string null.
    for (const Case& c : cases) {
        NString null;
        c.trim(null);
        EXPECT_TRUE(IsNullState(null));
    }
}

TEST(NStringEditTest, DeleteThroughAndTruncateAt)
{
    // DeleteThrough removes everything up to and including the first separator, so "VST-en-us"
    // keeps "en-us"; without a separator the text stays, a separator at the end leaves allocated
    // empty, and NUL changes nothing.
    NString language(L"VST-en-us");
    language.DeleteThrough(L'-');
    EXPECT_STREQ(language.c_str(), L"en-us");

    NString absent(L"enus");
    absent.DeleteThrough(L'-');
    EXPECT_STREQ(absent.c_str(), L"enus");

    NString last(L"abc-");
    last.DeleteThrough(L'-');
    EXPECT_TRUE(IsAllocatedEmpty(last));

    NString nul(L"abc");
    nul.DeleteThrough(0);
    EXPECT_STREQ(nul.c_str(), L"abc");

    // TruncateAt cuts at the first match, so "name.ext.bak" keeps "name"; a missing character or
    // NUL changes nothing.
    NString truncated(L"name.ext.bak");
    truncated.TruncateAt(L'.');
    EXPECT_STREQ(truncated.c_str(), L"name");
    truncated.TruncateAt(L'z');
    truncated.TruncateAt(0);
    EXPECT_STREQ(truncated.c_str(), L"name");

    NString null;
    null.DeleteThrough(L'-');
    null.TruncateAt(L'-');
    EXPECT_TRUE(IsNullState(null));
}

TEST(NStringEditTest, ReplaceUnit)
{
    NString s(L"a.b.c");
    // Replace returns the matches: two dots in "a.b.c"; replacing a unit with itself counts 0.
    // Replacing '/' with NUL counts both slashes, but the first NUL ends the text at "a".
    EXPECT_EQ(s.Replace(L'.', L'/'), 2);
    EXPECT_STREQ(s.c_str(), L"a/b/c");
    EXPECT_EQ(s.Replace(L'/', L'/'), 0);
    EXPECT_EQ(s.Replace(L'x', L'y'), 0);
    EXPECT_EQ(s.Replace(L'/', 0), 2);
    EXPECT_STREQ(s.c_str(), L"a");
    NString null;
    EXPECT_EQ(null.Replace(L'a', L'b'), 0);
}

TEST(NStringEditTest, ReplaceText)
{
    const struct {
        const wchar_t* text;
        const wchar_t* search;
        const wchar_t* replacement;
        const wchar_t* expected;
        int count;
    } cases[] = {
        {L"aaaa", L"aa", L"a", L"aa", 2},
        {L"abcb", L"b", L"xyz", L"axyzcxyz", 2},
        {L"aaa", L"a", L"aa", L"aaaaaa", 3},      // inserted text is not searched again
        {L"abab", L"ab", L"ab", L"abab", 2},
        {L"abc", L"", L"x", L"abc", 0},
        {L"abc", nullptr, L"x", L"abc", 0},
        {L"abc", L"z", L"x", L"abc", 0},
        {L"a-b-c", L"-", nullptr, L"abc", 2},
        {L"abcd", L"abcd", L"0123456789", L"0123456789", 1},
        {L"", L"a", L"b", L"", 0},
    };
    for (const auto& c : cases) {
        NString s(c.text);
        EXPECT_EQ(s.Replace(c.search, c.replacement), c.count) << c.text;
        EXPECT_STREQ(s.c_str(), c.expected) << c.text;
    }

    // Replacing every match with "" leaves allocated empty.
    NString removed(L"abab");
    EXPECT_EQ(removed.Replace(L"ab", L""), 2);
    EXPECT_TRUE(IsAllocatedEmpty(removed));

    NString null;
    EXPECT_EQ(null.Replace(L"a", L"b"), 0);
    EXPECT_TRUE(IsNullState(null));
}

TEST(NStringEditTest, ReplaceGrowsAndTakesItsOwnText)
{
    std::wstring many(1000, L'b');
    NString s(many.c_str());
    // Each of 1000 one-unit matches grows by two units, 1000 to 3000, with no 'b' left.
    EXPECT_EQ(s.Replace(L"b", L"xyz"), 1000);
    EXPECT_EQ(s.GetLength(), 3000);
    EXPECT_EQ(s.Find(L"b"), -1);
    EXPECT_EQ(s.GetAt(2999), L'z');

    NString whole(L"abc");
    // Search and replacement may point into the string itself: searching for its whole text gives
    // "x", and "ab" as the replacement for "b" in "ab" gives "aab".
    EXPECT_EQ(whole.Replace(whole.c_str(), L"x"), 1);
    EXPECT_STREQ(whole.c_str(), L"x");

    NString grows(L"ab");
    EXPECT_EQ(grows.Replace(L"b", grows.c_str()), 1);
    EXPECT_STREQ(grows.c_str(), L"aab");

    NString part(L"abcabc");
    // Both pointers stand for the text before the change: search "bc" and replacement "abc" turn
    // "abcabc" into "a"+"abc"+"a"+"abc" = "aabcaabc".
    EXPECT_EQ(part.Replace(part.c_str() + 4, part.c_str() + 3), 2);  // "bc" -> "abc"
    EXPECT_STREQ(part.c_str(), L"aabcaabc");
    EXPECT_TRUE(HeapIntact());
}

TEST(NStringEditTest, Delete)
{
    // Delete returns the new length. An index outside 0 to length-1 or a negative count changes
    // nothing, and a count past the end, even INT_MAX, is cut to the rest: (1, 10) leaves "a",
    // length 1.
    const struct { int index, count, result; const wchar_t* expected; } cases[] = {
        {1, 10, 1, L"a"},
        {0, 0, 3, L"abc"},
        {1, 1, 2, L"ac"},
        {0, 3, 0, L""},
        {3, 1, 3, L"abc"},
        {4, 1, 3, L"abc"},
        {-1, 2, 3, L"abc"},
        {1, -2, 3, L"abc"},
        {1, INT_MAX, 1, L"a"},
    };
    for (const auto& c : cases) {
        NString s(L"abc");
        EXPECT_EQ(s.Delete(c.index, c.count), c.result) << c.index << "," << c.count;
        EXPECT_STREQ(s.c_str(), c.expected) << c.index << "," << c.count;
    }
    NString null;
    EXPECT_EQ(null.Delete(0, 1), 0);
    EXPECT_TRUE(IsNullState(null));
}

TEST(NStringEditTest, RemoveClosesGapsAndAnswersZero)
{
    NString s(L"abcb");
    // Remove answers 0 even after removing two 'b's; removing NUL changes nothing, and removing
    // every unit leaves allocated empty.
    EXPECT_EQ(s.Remove(L'b'), 0);
    EXPECT_STREQ(s.c_str(), L"ac");
    EXPECT_EQ(s.Remove(0), 0);
    EXPECT_STREQ(s.c_str(), L"ac");
    NString all(L"bbb");
    all.Remove(L'b');
    EXPECT_TRUE(IsAllocatedEmpty(all));
    NString null;
    EXPECT_EQ(null.Remove(L'b'), 0);
    EXPECT_TRUE(IsNullState(null));
}

// ---------------------------------------------------------------------------
// Searching

TEST(NStringFindTest, FindUnit)
{
    const NString s(L"abcabc");
    // A negative start is taken as 0, so -5 finds index 1; a start at or past the length finds
    // nothing.
    EXPECT_EQ(s.Find(L'b'), 1);
    EXPECT_EQ(s.Find(L'b', 2), 4);
    EXPECT_EQ(s.Find(L'b', -5), 1);
    EXPECT_EQ(s.Find(L'b', 5), -1);
    EXPECT_EQ(s.Find(L'b', 6), -1);
    EXPECT_EQ(s.Find(L'z'), -1);
    // NUL is found at index length, the terminator, but only in a non-empty string; "" and null
    // answer -1.
    EXPECT_EQ(s.Find(L'\0'), 6);             // finds the terminating NUL
    EXPECT_EQ(NString(L"abc").Find(L'\0'), 3);
    EXPECT_EQ(NString(L"").Find(L'\0'), -1);
    EXPECT_EQ(NString(L"").Find(L'a'), -1);
    EXPECT_EQ(NString().Find(L'a'), -1);
    EXPECT_EQ(NString().Find(L'\0'), -1);

    // ReverseFind gives the last match, 4 in "abcabc".
    EXPECT_EQ(s.ReverseFind(L'b'), 4);
    EXPECT_EQ(s.ReverseFind(L'z'), -1);
    EXPECT_EQ(NString().ReverseFind(L'a'), -1);
}

TEST(NStringFindTest, FindTextAndSets)
{
    const NString s(L"abcabc");
    EXPECT_EQ(s.Find(L"ca"), 2);
    EXPECT_EQ(s.Find(L"bc", 2), 4);
    // For text a negative start is also taken as 0. An empty or null search matches at the start
    // index, 0 or 3, except in an empty or null string, which answers -1.
    EXPECT_EQ(s.Find(L"bc", -1), 1);
    EXPECT_EQ(s.Find(L"bc", 6), -1);
    EXPECT_EQ(s.Find(L"cab", 3), -1);
    EXPECT_EQ(s.Find(L""), 0);
    EXPECT_EQ(s.Find(L"", 3), 3);
    EXPECT_EQ(s.Find(static_cast<const wchar_t*>(nullptr)), 0);
    EXPECT_EQ(NString(L"").Find(L""), -1);
    EXPECT_EQ(NString().Find(L"a"), -1);
    EXPECT_EQ(NString().Find(L""), -1);

    // FindOneOf gives the first index holding any unit of the set, 'c' at 2; an empty or null set
    // finds nothing.
    EXPECT_EQ(s.FindOneOf(L"xc"), 2);
    EXPECT_EQ(s.FindOneOf(L"xyz"), -1);
    EXPECT_EQ(s.FindOneOf(L""), -1);
    EXPECT_EQ(s.FindOneOf(nullptr), -1);
    EXPECT_EQ(NString().FindOneOf(L"a"), -1);
}

// ---------------------------------------------------------------------------
// Substrings

TEST(NStringSubstringTest, ClampsAndAlwaysAllocates)
{
    const NString abc(L"abc");
    // Mid clamps: a negative start moves to 0, so Mid(-3, 2) is "ab"; a count past the end is cut;
    // INT_MAX and INT_MIN do not overflow; a start at or past the length gives "". Left and Right
    // take at most the whole text and nothing for 0 or less.
    const struct { NString result; const wchar_t* expected; const char* what; } cases[] = {
        {abc.Mid(1, 0), L"", "Mid(1,0)"},
        {abc.Mid(5, 2), L"", "Mid(5,2)"},
        {abc.Mid(-3, 2), L"ab", "Mid(-3,2)"},
        {abc.Mid(1, -1), L"", "Mid(1,-1)"},
        {abc.Mid(1, 10), L"bc", "Mid(1,10)"},
        {abc.Mid(1, INT_MAX), L"bc", "Mid(1,INT_MAX)"},
        {abc.Mid(3, 1), L"", "Mid(3,1)"},
        {abc.Mid(1), L"bc", "Mid(1)"},
        {abc.Mid(-2), L"abc", "Mid(-2)"},
        {abc.Mid(INT_MIN), L"abc", "Mid(INT_MIN)"},
        {abc.Mid(4), L"", "Mid(4)"},
        {abc.Left(0), L"", "Left(0)"},
        {abc.Left(-1), L"", "Left(-1)"},
        {abc.Left(2), L"ab", "Left(2)"},
        {abc.Left(10), L"abc", "Left(10)"},
        {abc.Right(0), L"", "Right(0)"},
        {abc.Right(-1), L"", "Right(-1)"},
        {abc.Right(2), L"bc", "Right(2)"},
        {abc.Right(10), L"abc", "Right(10)"},
        {abc.SpanIncluding(L"ba"), L"ab", "SpanIncluding"},
        {abc.SpanIncluding(L"x"), L"", "SpanIncluding(x)"},
        {abc.SpanExcluding(L"c"), L"ab", "SpanExcluding"},
        {abc.SpanExcluding(L""), L"abc", "SpanExcluding()"},
        {NString().Mid(0, 2), L"", "null Mid"},
        {NString().Left(1), L"", "null Left"},
        {NString().Right(1), L"", "null Right"},
        {NString().SpanIncluding(L"a"), L"", "null SpanIncluding"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(c.result.c_str(), c.expected) << c.what;
        // Every result, even an empty one or one taken from a null string, is allocated: an empty
        // result compares 0 with "", a non-empty one 1.
        EXPECT_EQ(c.result.Compare(L""), c.expected[0] ? 1 : 0) << c.what << " must be allocated";
    }
}

// ---------------------------------------------------------------------------
// Splitting

TEST(NStringSplitTest, TokensTable)
{
    // Split returns true only when the separator occurs; each separator ends a token, so "|" gives
    // two empty tokens and "" gives one.
    const struct {
        const wchar_t* text;
        std::vector<std::wstring> tokens;
        bool result;
    } cases[] = {
        {L"a|b", {L"a", L"b"}, true},
        {L"a|", {L"a", L""}, true},
        {L"|", {L"", L""}, true},
        {L"||x", {L"", L"", L"x"}, true},
        {L"abc", {L"abc"}, false},
        {L"", {L""}, false},
    };
    for (const auto& c : cases) {
        // Five stale entries show that Split replaces the vector's content rather than adding to
        // it.
        std::vector<NString> tokens(5, NString(L"stale"));
        EXPECT_EQ(NString(c.text).Split(tokens, L'|'), c.result) << c.text;
        ASSERT_EQ(tokens.size(), c.tokens.size()) << c.text;
        for (size_t i = 0; i < tokens.size(); ++i) {
            EXPECT_STREQ(tokens[i].c_str(), c.tokens[i].c_str()) << c.text << " token " << i;
            // Empty tokens come back allocated, never null.
            EXPECT_TRUE(!tokens[i].IsEmpty() || IsAllocatedEmpty(tokens[i]));
        }
    }

    std::vector<NString> tokens(2, NString(L"stale"));
    // A null string clears the vector and gives no token at all.
    EXPECT_FALSE(NString().Split(tokens, L'|'));
    EXPECT_TRUE(tokens.empty());
}

TEST(NStringSplitTest, LongTokensStayWhole)
{
    // Tokens from a few hundred to 5000 units come back whole, and the token after them is not
    // shifted.
    for (size_t length : {259u, 260u, 300u, 5000u}) {
        const std::wstring longToken(length, L'q');
        const std::wstring text = L"a|" + longToken + L"|b";
        std::vector<NString> tokens;
        EXPECT_TRUE(NString(text.c_str()).Split(tokens, L'|'));
        ASSERT_EQ(tokens.size(), 3u);
        EXPECT_STREQ(tokens[1].c_str(), longToken.c_str()) << length;
        EXPECT_STREQ(tokens[2].c_str(), L"b");
    }
    EXPECT_TRUE(HeapIntact());
}

TEST(NStringSplitTest, SplittingAnElementOfTheTargetVector)
{
    std::vector<NString> tokens{NString(L"x"), NString(L"1,2,3")};
    // The source is an element of the vector Split fills; "1", "2" and "3" still come out whole
    // and "x" is gone.
    EXPECT_TRUE(tokens[1].Split(tokens, L','));
    ASSERT_EQ(tokens.size(), 3u);
    EXPECT_STREQ(tokens[2].c_str(), L"3");
}

// ---------------------------------------------------------------------------
// Comparison

TEST(NStringCompareTest, NullStateAnswersMinusOne)
{
    NString null, otherNull;
    // A null string compares -1 with everything, even "", another null string and itself, by
    // Compare, CompareNoCase and Collate alike.
    EXPECT_EQ(null.Compare(L""), -1);
    EXPECT_EQ(null.Compare(otherNull), -1);
    EXPECT_EQ(null.Compare(null), -1);
    EXPECT_EQ(null.Compare(L"a"), -1);
    EXPECT_EQ(null.CompareNoCase(L""), -1);
    EXPECT_EQ(null.Collate(L""), -1);

    const NString empty(L"");
    // A null argument, string or pointer, is taken as "": the empty string equals it and "a"
    // compares above it.
    EXPECT_EQ(empty.Compare(null), 0);
    EXPECT_EQ(empty.Compare(static_cast<const wchar_t*>(nullptr)), 0);
    EXPECT_EQ(empty.CompareNoCase(null), 0);
    EXPECT_EQ(empty.Collate(null), 0);
    EXPECT_EQ(NString(L"a").Compare(null), 1);
}

TEST(NStringCompareTest, OrdinalFoldedAndCollated)
{
    // Compare and Collate answer only -1, 0 or 1, with the same sign in every row here.
    // CompareNoCase answers the difference of the first differing units after ASCII letters fold
    // to lower case: "abcd" against "abc" gives 'd' minus the terminating 0, and "a" against "C"
    // gives 'a' - 'c' = -2.
    const struct { const wchar_t* a; const wchar_t* b; int compare; int noCase; int collate; } cases[] = {
        {L"abc", L"abc", 0, 0, 0},
        {L"abc", L"abd", -1, 'c' - 'd', -1},
        {L"abcd", L"abc", 1, 'd', 1},
        {L"ABC", L"abc", -1, 0, -1},
        {L"a", L"C", 1, 'a' - 'c', 1},
        {L"[", L"a", -1, '[' - 'a', -1},        // '[' is not folded
        {L"\x00C9", L"\x00E9", -1, 0x00C9 - 0x00E9, -1},
        {L"\xFFFF", L"a", 1, 0xFFFF - 'a', 1},  // units compare unsigned
    };
    for (const auto& c : cases) {
        const NString a(c.a);
        EXPECT_EQ(a.Compare(c.b), c.compare) << c.a << L" " << c.b;
        EXPECT_EQ(a.Compare(NString(c.b)), c.compare) << c.a << L" " << c.b;
        EXPECT_EQ(a.CompareNoCase(c.b), c.noCase) << c.a << L" " << c.b;
        EXPECT_EQ(a.CompareNoCase(NString(c.b)), c.noCase) << c.a << L" " << c.b;
        EXPECT_EQ(a.Collate(c.b), c.collate) << c.a << L" " << c.b;
        EXPECT_EQ(a.Collate(NString(c.b)), c.collate) << c.a << L" " << c.b;
    }
}

// ---------------------------------------------------------------------------
// Formatting

TEST(NStringFormatTest, WideConventions)
{
    NString s;
    // %s and %ls take wide strings, %S and %hs narrow ones, as in the wide printf family.
    s.Format(L"%s|%S|%c|%d|%.2f|%ls|%hs", L"wide", "narrow", L'x', -42, 1.5, L"l", "h");
    EXPECT_STREQ(s.c_str(), L"wide|narrow|x|-42|1.50|l|h");

    // An empty or null format leaves allocated empty, as does an empty result on a null string.
    s.Format(L"");
    EXPECT_TRUE(IsAllocatedEmpty(s));
    NString null;
    null.Format(L"%s", L"");
    EXPECT_TRUE(IsAllocatedEmpty(null));
    null.Format(nullptr);
    EXPECT_TRUE(IsAllocatedEmpty(null));
}

TEST(NStringFormatTest, LengthsAroundTheGrowthSteps)
{
    // Lengths fall one below, on and one above 128, 256 and 384, around 65536 and far past them,
    // so each growth of the buffer is crossed.
    for (size_t length : {0u, 1u, 126u, 127u, 128u, 129u, 255u, 256u, 257u, 383u, 384u, 385u, 4096u,
                          65535u, 65536u, 70000u, 200000u}) {
        std::wstring text(length, L'.');
        // A letter every 7 units shows whether any chunk was lost or moved; the rest are dots.
        for (size_t i = 0; i < length; i += 7)
            text[i] = static_cast<wchar_t>(L'a' + i % 26);
        NString s(L"old");
        s.Format(L"%s", text.c_str());
        EXPECT_EQ(s.GetLength(), static_cast<int>(length));
        EXPECT_TRUE(std::wstring(s.c_str()) == text) << length;

        NString prefixed;
        // The same text between a prefix and a suffix checks that growth keeps the output around
        // %s in place.
        prefixed.Format(L"<%s>%d", text.c_str(), 7);
        EXPECT_TRUE(std::wstring(prefixed.c_str()) == L"<" + text + L">7") << length;
    }
}

TEST(NStringFormatTest, OwnTextAsArgument)
{
    NString s(L"abc");
    // Arguments may point into the string being formatted: "abc" becomes "abc-abc", and the last
    // 100 of 200 units come back inside brackets.
    s.Format(L"%s-%s", s.c_str(), s.c_str());
    EXPECT_STREQ(s.c_str(), L"abc-abc");

    NString longer(std::wstring(200, L'z').c_str());
    longer.Format(L"[%s]", longer.c_str() + 100);
    EXPECT_STREQ(longer.c_str(), (L"[" + std::wstring(100, L'z') + L"]").c_str());
    EXPECT_TRUE(HeapIntact());
}

TEST(NStringFormatTest, FailingFormatEndsWithAnEmptyStringAndSaysSo)
{
    // The runtime refuses this width whatever the room: one refusal, told to the caller.
    NString s(L"old");
    // A width of 2147483647 (INT_MAX) cannot be printed, so Format answers false and leaves
    // allocated empty rather than the old text; the next Format works again.
    EXPECT_FALSE(s.Format(L"%2147483647d", 1));
    EXPECT_TRUE(IsAllocatedEmpty(s));
    EXPECT_TRUE(s.Format(L"%d", 5));
    EXPECT_STREQ(s.c_str(), L"5");
}

TEST(NStringFormatTest, TextsBeyondSixteenMillionUnitsAreWhole)
{
    // 16 * 1024 * 1024 + 3 = 16777219 units plus "!" gives 16777220; the 'y' and '!' at the end
    // show nothing was cut.
    std::wstring text(16 * 1024 * 1024 + 3, L'x');
    text[text.size() - 1] = L'y';
    NString s;
    EXPECT_TRUE(s.Format(L"%s!", text.c_str()));
    ASSERT_EQ(s.GetLength(), static_cast<int>(text.size() + 1));
    EXPECT_EQ(s.c_str()[text.size() - 1], L'y');
    EXPECT_EQ(s.c_str()[text.size()], L'!');
}

// ---------------------------------------------------------------------------
// Direct buffer access

TEST(NStringBufferTest, FillAndRelease)
{
    NString s;
    // GetBuffer gives a null string room for 10 units; ReleaseBuffer() without a length counts up
    // to the first NUL, here 2.
    wchar_t* buffer = s.GetBuffer(10);
    ASSERT_NE(buffer, nullptr);
    buffer[0] = L'h';
    buffer[1] = L'i';
    buffer[2] = 0;
    s.ReleaseBuffer();
    EXPECT_STREQ(s.c_str(), L"hi");
    EXPECT_EQ(s.GetLength(), 2);

    NString sized(L"abc");
    // The old text is kept in the larger buffer; ReleaseBuffer(4) sets the length outright,
    // cutting "0123456789" to "0123".
    buffer = sized.GetBuffer(10);
    EXPECT_STREQ(buffer, L"abc");                     // old text stays readable
    std::wmemcpy(buffer, L"0123456789", 10);
    sized.ReleaseBuffer(4);
    EXPECT_STREQ(sized.c_str(), L"0123");

    NString cut(L"abcdef");
    // A size below the length shows only that many units, and ReleaseBuffer keeps them: "abcdef"
    // becomes "abc".
    EXPECT_STREQ(cut.GetBuffer(3), L"abc");
    cut.ReleaseBuffer();
    EXPECT_STREQ(cut.c_str(), L"abc");
}

TEST(NStringBufferTest, OddSizesStayInsideTheBuffer)
{
    NString negative(L"abc");
    // A negative size gives an empty buffer and a negative length is taken as 0, leaving allocated
    // empty.
    EXPECT_STREQ(negative.GetBuffer(-3), L"");
    negative.ReleaseBuffer(-7);
    EXPECT_TRUE(IsAllocatedEmpty(negative));

    NString null;
    // ReleaseBuffer on a null string, with no length or a negative one, keeps it null.
    null.ReleaseBuffer();
    EXPECT_TRUE(IsNullState(null));
    null.ReleaseBuffer(-2);
    EXPECT_TRUE(IsNullState(null));

    // Units the caller never wrote read as NUL.
    NString fresh;
    wchar_t* buffer = fresh.GetBuffer(2);
    buffer[0] = L'a';
    buffer[1] = L'b';
    fresh.ReleaseBuffer(8);
    EXPECT_STREQ(fresh.c_str(), L"ab");

    NString zero;
    // An explicit length of 0 on a null string allocates, unlike ReleaseBuffer() without a length.
    zero.ReleaseBuffer(0);
    EXPECT_TRUE(IsAllocatedEmpty(zero));
    EXPECT_TRUE(HeapIntact());
}
