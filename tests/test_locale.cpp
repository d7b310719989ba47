// The CSV conversions under a host locale whose decimal separator is a
// comma: numbers are written and read with "." all the same. Each test
// sets the locale for its own run and puts the old one back.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>

#include "je_test_util.h"

namespace {

#if defined(_WIN32)
constexpr const char *kCommaLocale = "German_Germany.1252";
#else
constexpr const char *kCommaLocale = "de_DE.UTF-8";
#endif

// Sets LC_ALL to a locale for its lifetime and restores the one before.
class LocaleGuard {
public:
    explicit LocaleGuard(const char *name) {
        const char *cur = setlocale(LC_ALL, nullptr);
        old_ = cur ? cur : "C";
        active_ = setlocale(LC_ALL, name) != nullptr;
    }
    ~LocaleGuard() { setlocale(LC_ALL, old_.c_str()); }
    LocaleGuard(const LocaleGuard &) = delete;
    LocaleGuard &operator=(const LocaleGuard &) = delete;

    // Whether the locale was set and really writes 1.5 as "1,5"; without
    // that the tests would prove nothing.
    bool comma_decimal() const {
        if (!active_) return false;
        char buf[16];
        snprintf(buf, sizeof buf, "%.1f", 1.5);
        return strcmp(buf, "1,5") == 0;
    }

private:
    std::string old_;
    bool active_ = false;
};

#define REQUIRE_COMMA_LOCALE(guard)                                                              \
    if (!(guard).comma_decimal())                                                                \
    GTEST_SKIP() << "locale " << kCommaLocale << " is not available with a comma decimal point " \
                 << "(on Debian: scripts/setup.sh generates it)"

std::string doc_text() { return json_get("$"); }

TEST(CsvLocale, RealsAreWrittenWithAPoint) {
    LocaleGuard guard(kCommaLocale);
    REQUIRE_COMMA_LOCALE(guard);
    const struct Row {
        const char *name;
        const char *doc;
        const char *csv;
    } rows[] = {
        {"real beside a string", R"([{"a":1.5,"b":"x"}])", "a,b\n1.5,x\n"},
        {"short and long reals", R"([{"n":0.1},{"n":-2.5e-7},{"n":1e300},{"n":1e21},{"n":5e-324}])",
         "n\n0.10000000000000001\n-2.4999999999999999e-07\n1.0000000000000001e+300\n1e+21\n4.9406564584124654e-324\n"},
        {"integers and integral reals", R"([{"i":-1234567,"u":18446744073709551615,"r":100.0}])",
         "i,u,r\n-1234567,18446744073709551615,100\n"},
        {"numbers inside a nested cell", R"([{"o":{"x":0.5,"y":[1.25]}}])",
         "o\n\"{\"\"x\"\":0.5,\"\"y\"\":[1.25]}\"\n"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(json_parse(row.doc), 0) << json_last_error();
        EXPECT_STREQ(json_to_csv("$"), row.csv);
        EXPECT_STREQ(json_last_error(), "");
    }
}

TEST(CsvLocale, RealsAreReadWithAPoint) {
    LocaleGuard guard(kCommaLocale);
    REQUIRE_COMMA_LOCALE(guard);
    const struct Row {
        const char *name;
        const char *csv;
        const char *json;
    } rows[] = {
        {"real and integer", "a,b\n1.5,2\n", R"([{"a":1.5,"b":2}])"},
        {"exponents", "a,b,c\n1e3,-2.5E-7,0.1\n", R"([{"a":1000.0,"b":-2.5e-7,"c":0.1}])"},
        {"a comma decimal stays text", "a\n\"1,5\"\n", R"([{"a":"1,5"}])"},
        {"big integer as a real", "a\n99999999999999999999\n", R"([{"a":100000000000000000000.0}])"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(json_from_csv(row.csv), 0) << json_last_error();
        EXPECT_EQ(doc_text(), row.json);
    }
}

TEST(CsvLocale, RoundTripAndMessages) {
    LocaleGuard guard(kCommaLocale);
    REQUIRE_COMMA_LOCALE(guard);
    const char *text = "x,y\n0.5,-1.25e-100\n1234567.875,3\n";
    ASSERT_EQ(json_from_csv(text), 0) << json_last_error();
    EXPECT_STREQ(json_to_csv("$"), text);

    // Line and field counts in a message carry no digit grouping.
    std::string csv = "a\n";
    for (int i = 0; i < 12344; ++i) csv += "1\n";
    csv += "1,2\n";
    EXPECT_EQ(json_from_csv(csv.c_str()), -1);
    EXPECT_STREQ(json_last_error(), "csv line 12346 has 2 fields, the header has 1");
    EXPECT_STREQ(json_to_csv("$"), text);  // the old document stays
}

}  // namespace
