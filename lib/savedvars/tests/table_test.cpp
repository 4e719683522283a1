/*
 * Tests Table as an insertion-ordered map. Replacing a value keeps the key's position, and a nil
 * value removes the key. A removed key that comes back lands at the end. Lookups must agree with
 * iteration across sizes, removals and changes that break a 1..n run. Keys of different kinds
 * never match. The tests also cover the float key rule, as_sequence, and deep Value copies. Tables
 * are built with insert and checked through get, get_int, get_str, iter, as_sequence and the text
 * describe gives.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "describe.h"
#include "savedvars/value.h"

namespace savedvars {
namespace {

using testing::describe;

// Builds "k" followed by the decimal i, e.g. 7 gives "k7", so each integer key i has a string twin
// that must stay a separate entry.
std::string key_name(int i) {
    std::string name = "k";
    return name += std::to_string(i);
}

// Renders the table through describe as a Value, so one string such as "{a=3,b=2}" checks contents
// and iteration order together.
std::string entries(const Table& table) {
    return describe(Value::of_table(table));
}

TEST(TableInsert, ReplacingKeepsThePositionAndTheFirstKey) {
    Table table;
    table.insert(Key::of_str("a"), Value::of_int(1));
    table.insert(Key::of_str("b"), Value::of_int(2));
    // If replacing moved the key, the result would read {b=2,a=3}; the expected text pins "a" to
    // first place.
    table.insert(Key::of_str("a"), Value::of_int(3));
    EXPECT_EQ(entries(table), "{a=3,b=2}");
}

TEST(TableInsert, NilRemovesAndAReturningKeyMovesToTheEnd) {
    Table table;
    table.insert(Key::of_str("a"), Value::of_int(1));
    table.insert(Key::of_str("b"), Value::of_int(2));
    table.insert(Key::of_str("c"), Value::of_int(3));
    table.insert(Key::of_str("zz"), Value());  // absent: nothing changes
    EXPECT_EQ(entries(table), "{a=1,b=2,c=3}");
    // A nil value removes "a", and the later entries close up in their old order.
    table.insert(Key::of_str("a"), Value());
    EXPECT_EQ(entries(table), "{b=2,c=3}");
    EXPECT_EQ(table.get_str("a"), nullptr);
    EXPECT_EQ(*table.get_str("c")->as_int(), 3);
    // The removed key enters again as a new entry, so it comes after c, not back in first place.
    table.insert(Key::of_str("a"), Value::of_int(4));
    EXPECT_EQ(entries(table), "{b=2,c=3,a=4}");
}

// The same rules hold whether a table is scanned or indexed, so run them below and
// above the size at which the index appears, and through removals that cross it.
class TableOfSize : public ::testing::TestWithParam<int> {};

// For n from the parameter, inserts int i and "k<i>" in turn, removes the odd ints, then checks
// get_int, get_str, get and iteration against each other; e.g. n=5 leaves ints 2 and 4 plus
// k1..k5, seven entries.
TEST_P(TableOfSize, LookupsFollowInsertionsAndRemovals) {
    const int n = GetParam();
    Table table;
    for (int i = 1; i <= n; ++i) {
        table.insert(Key::of_int(i), Value::of_int(i * 10));
        table.insert(Key::of_str(key_name(i)), Value::of_int(-i));
    }
    // Int and string keys of the same number are distinct, so the size is 2n, e.g. 10 for n=5.
    ASSERT_EQ(table.size(), static_cast<std::size_t>(2 * n));
    // Remove the odd integer keys, from the front, so every later position shifts.
    for (int i = 1; i <= n; i += 2) {
        table.insert(Key::of_int(i), Value());
    }
    for (int i = 1; i <= n; ++i) {
        const Value* value = table.get_int(i);
        if (i % 2 == 1) {
            EXPECT_EQ(value, nullptr) << i;
        } else {
            ASSERT_NE(value, nullptr) << i;
            EXPECT_EQ(*value->as_int(), i * 10);
        }
        ASSERT_NE(table.get_str(key_name(i)), nullptr) << i;
        EXPECT_EQ(*table.get_str(key_name(i))->as_int(), -i);
        // get with a string Key must return the very pointer get_str returns, so both lookup paths
        // reach one stored entry.
        EXPECT_EQ(table.get(Key::of_str(key_name(i))), table.get_str(key_name(i)));
    }
    // Positions match the remaining insertion order.
    int expected_int = 2;
    // Only int keys advance expected_int; string keys are passed over, so the ints must appear as
    // 2, 4, 6 and so on in iteration.
    for (const auto& [key, value] : table.iter()) {
        if (const std::int64_t* i = key.as_int()) {
            EXPECT_EQ(*i, expected_int);
            expected_int += 2;
        }
        // get must return the address of the element iteration yields; after the removals shifted
        // positions, a stale lookup would point elsewhere or nowhere.
        EXPECT_EQ(table.get(key), &value);
    }
    // A removed key comes back at the end; a replaced one stays where it was.
    table.insert(Key::of_int(1), Value::of_str("back"));
    // k1 was inserted right after int 1; with int 1 gone and k1 replaced in place, k1 is now the
    // first entry.
    table.insert(Key::of_str("k1"), Value::of_str("replaced"));
    // back() is the last entry in iteration order, which must be the reinserted int 1 with its new
    // text.
    EXPECT_EQ(describe(table.iter().back().second), "\"back\"");
    EXPECT_EQ(*table.iter().front().first.as_str(), "k1");
    EXPECT_EQ(describe(*table.get_int(1)), "\"back\"");

    // A copy answers the same lookups and is independent of the original.
    Table copy = table;
    // Removing int 1 from the original must leave the copy untouched, so the copy ends one entry
    // larger.
    table.insert(Key::of_int(1), Value());
    EXPECT_EQ(table.get_int(1), nullptr);
    ASSERT_NE(copy.get_int(1), nullptr);
    EXPECT_EQ(copy.size(), table.size() + 1);
    for (const auto& [key, value] : copy.iter()) {
        // Lookups in the copy must return addresses of the copy's own elements, not of the
        // original's.
        EXPECT_EQ(copy.get(key), &value);
    }
}

// At n=1000 the table holds 2000 entries, and removing the 500 odd ints shifts nearly every later
// position.
INSTANTIATE_TEST_SUITE_P(Sizes, TableOfSize, ::testing::Values(1, 4, 5, 9, 40, 1000));

// A large table whose keys are 1..n in order is found by position; every change that
// breaks that order must keep lookups right.
TEST(TableSequence, LookupsSurviveLeavingTheSequenceLayout) {
    // One change applied to a fresh 1..10 table, with the text the entries from key 9 on must read
    // afterwards.
    struct Step {
        const char* what;
        Key key;
        Value value;
        std::string expected;  // entries after the step, from key 9 on
    };
    // Each step starts from its own fresh 1..10 table so no step sees another's change.
    const auto make = [] {
        Table table;
        for (int i = 1; i <= 10; ++i) {
            table.insert(Key::of_int(i), Value::of_int(i));
        }
        return table;
    };
    // "add zero" puts 0 after 10, since 0 is not next in the 1..n run; "remove absent" deletes 11,
    // which was never there, so the tail stays [9]=9,[10]=10.
    const std::vector<Step> steps = {
        {"append the next", Key::of_int(11), Value::of_int(11), "[9]=9,[10]=10,[11]=11"},
        {"replace", Key::of_int(10), Value::of_str("x"), "[9]=9,[10]=\"x\""},
        {"skip a number", Key::of_int(12), Value::of_int(12), "[9]=9,[10]=10,[12]=12"},
        {"add a name", Key::of_str("a"), Value::of_int(0), "[9]=9,[10]=10,a=0"},
        {"add zero", Key::of_int(0), Value::of_int(0), "[9]=9,[10]=10,[0]=0"},
        {"remove the last", Key::of_int(10), Value(), "[9]=9"},
        {"remove absent", Key::of_int(11), Value(), "[9]=9,[10]=10"},
    };
    for (const Step& step : steps) {
        Table table = make();
        table.insert(step.key, step.value);
        std::string tail;
        for (const auto& [key, value] : table.iter()) {
            const std::int64_t* i = key.as_int();
            // No step touches keys 1..8, so only the tail from 9 on is compared.
            if (i != nullptr && *i >= 1 && *i <= 8) {
                continue;
            }
            // Puts a comma before every item but the first.
            tail += tail.empty() ? "" : ",";
            tail += describe(key) + "=" + describe(value);
        }
        EXPECT_EQ(tail, step.expected) << step.what;
        for (const auto& [key, value] : table.iter()) {
            EXPECT_EQ(table.get(key), &value) << step.what;
        }
        // A string "1", a negative int and an int far past the end must miss whatever layout the
        // step left.
        EXPECT_EQ(table.get_str("1"), nullptr) << step.what;
        EXPECT_EQ(table.get_int(-1), nullptr) << step.what;
        EXPECT_EQ(table.get_int(100), nullptr) << step.what;
    }
}

// Removing from the front of a large sequence shifts every key out of place.
TEST(TableSequence, RemovingTheFirstKeepsTheOthersFindable) {
    Table table;
    for (int i = 1; i <= 20; ++i) {
        table.insert(Key::of_int(i), Value::of_int(i));
    }
    // Removing 1 from 1..20 leaves keys 2..20 at positions 0..18, each one place off from where a
    // key-as-position lookup would look.
    table.insert(Key::of_int(1), Value());
    EXPECT_EQ(table.get_int(1), nullptr);
    for (int i = 2; i <= 20; ++i) {
        ASSERT_NE(table.get_int(i), nullptr) << i;
        EXPECT_EQ(*table.get_int(i)->as_int(), i);
    }
    // Without a 1 the keys 2..20 are not a sequence.
    EXPECT_FALSE(table.as_sequence().has_value());
    // Reinserting 1 appends it after 20; as_sequence holds again because it depends on the key set
    // being 1..n, not on their order.
    table.insert(Key::of_int(1), Value::of_int(1));
    EXPECT_EQ(*table.iter().back().first.as_int(), 1);
    EXPECT_TRUE(table.as_sequence().has_value());
}

TEST(TableKeys, KindsAreNeverEqual) {
    Table table;
    table.insert(Key::of_int(1), Value::of_str("int"));
    table.insert(Key::of_str("1"), Value::of_str("str"));
    table.insert(Key::of_bool(true), Value::of_str("bool"));
    table.insert(Key::of_str("true"), Value::of_str("text true"));
    // of_float_bits makes a float key from the bits as given, unlike from_float, which turns whole
    // values into int keys.
    table.insert(Key::of_float_bits(1.5), Value::of_str("float"));
    EXPECT_EQ(table.size(), 5u);
    EXPECT_EQ(describe(*table.get_int(1)), "\"int\"");
    EXPECT_EQ(describe(*table.get_str("1")), "\"str\"");
    EXPECT_EQ(describe(*table.get(Key::of_bool(true))), "\"bool\"");
    // Bool keys match by value, so true doesn't answer false.
    EXPECT_EQ(table.get(Key::of_bool(false)), nullptr);
    EXPECT_EQ(describe(*table.get(Key::of_float_bits(1.5))), "\"float\"");
    EXPECT_EQ(table.get(Key::of_float_bits(2.5)), nullptr);
}

TEST(TableKeys, AMovedFromTextGivesTheEmptyText) {
    SharedText text(std::string("x"));
    // Moving into taken leaves text moved-from; taken keeps "x".
    const SharedText taken(std::move(text));
    const Key key = Key::of_shared_str(text);
    const Value value = Value::of_shared_str(text);
    EXPECT_EQ(*key.as_str(), "");
    EXPECT_EQ(*value.as_str(), "");
    EXPECT_EQ(key, Key::of_str(""));
    // Copying such a key keeps the empty text.
    EXPECT_EQ(*Key(key).as_str(), "");
    EXPECT_EQ(taken.view(), "x");
}

// From the cases: from_float gives an int key for whole values up to 8999999999999999 in
// magnitude, with -0.0 becoming [0]. It gives a float key for 9e15 and beyond, for fractions and
// for infinities, and nothing for NaN.
TEST(TableKeys, FloatRule) {
    struct Case {
        double value;
        std::string key;
    };
    const double inf = std::numeric_limits<double>::infinity();
    for (const Case& c :
         {Case{1.0, "[1]"}, Case{-0.0, "[0]"}, Case{-3.0, "[-3]"}, Case{1.5, "[float(1.5)]"},
          Case{8999999999999999.0, "[8999999999999999]"},
          Case{-8999999999999999.0, "[-8999999999999999]"}, Case{9e15, "[float(9e+15)]"},
          Case{-9e15, "[float(-9e+15)]"}, Case{1e300, "[float(1e+300)]"}, Case{inf, "[float(inf)]"},
          Case{-inf, "[float(-inf)]"}}) {
        const std::optional<Key> key = Key::from_float(c.value);
        ASSERT_TRUE(key.has_value()) << c.value;
        EXPECT_EQ(describe(*key), c.key);
    }
    EXPECT_FALSE(Key::from_float(std::nan("")).has_value());
    // Float keys compare by bit pattern.
    EXPECT_NE(Key::of_float_bits(0.0), Key::of_float_bits(-0.0));
    // 1e16 is past the int range of from_float, so it equals the float key made from its bits and
    // not the int key 10^16.
    EXPECT_EQ(Key::of_float_bits(1e16), *Key::from_float(1e16));
    EXPECT_NE(*Key::from_float(1e16), Key::of_int(10000000000000000));
}

TEST(TableSequence, IsTheIntegersOneToN) {
    Table empty;
    ASSERT_TRUE(empty.as_sequence().has_value());
    EXPECT_TRUE(empty.as_sequence()->empty());

    Table reversed;
    for (int i = 20; i >= 1; --i) {
        reversed.insert(Key::of_int(i), Value::of_int(i));
    }
    const auto values = reversed.as_sequence();
    ASSERT_TRUE(values.has_value());
    for (std::size_t i = 0; i < values->size(); ++i) {
        // Values come back ordered by key, not by insertion: position i holds key i+1's value,
        // though 20 went in first.
        EXPECT_EQ(*(*values)[i]->as_int(), static_cast<std::int64_t>(i + 1));
    }

    Table gap;
    gap.insert(Key::of_int(1), Value::of_int(1));
    gap.insert(Key::of_int(3), Value::of_int(3));
    // Keys 1 and 3 leave out 2, so the table is not a sequence.
    EXPECT_FALSE(gap.as_sequence().has_value());

    Table text_key;
    text_key.insert(Key::of_int(1), Value::of_int(1));
    text_key.insert(Key::of_str("2"), Value::of_int(2));
    EXPECT_FALSE(text_key.as_sequence().has_value());
}

// Copying a Value with nested tables copies the tables: removing the original's outer entry leaves
// the copy's inner {x="text"} in place.
TEST(ValueCopy, IsDeepAndSharesNothingMutable) {
    Table inner;
    inner.insert(Key::of_str("x"), Value::of_str("text"));
    Table outer;
    outer.insert(Key::of_int(1), Value::of_table(inner));
    Value original = Value::of_table(outer);
    Value copy = original;
    original.as_table_mut()->insert(Key::of_int(1), Value());
    EXPECT_EQ(describe(original), "{}");
    EXPECT_EQ(describe(copy), "{[1]={x=\"text\"}}");
    // Self-assignment must leave the content intact.
    copy = copy;
    EXPECT_EQ(describe(copy), "{[1]={x=\"text\"}}");
    // The moved-to value must hold the whole nested table.
    Value moved = std::move(copy);
    EXPECT_EQ(describe(moved), "{[1]={x=\"text\"}}");
}

}  // namespace
}  // namespace savedvars
