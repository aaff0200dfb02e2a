/*
 * Checks json_quote on quote, control, UTF-8 and line-separator cases, and JsonWriter's comma
 * placement across nested objects and arrays.
 */
#include "plugins/Backup/json_writer.h"

#include <gtest/gtest.h>

namespace backup {
namespace {

TEST(JsonQuote, EscapesWhatCouldEndAStringOrAScript) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"plain", "\"plain\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"</script><b>&", "\"\\u003c/script\\u003e\\u003cb\\u003e\\u0026\""},
        {"line\nnext\r\t", "\"line\\nnext\\r\\t\""},
        {std::string("nul\0x", 5), "\"nul\\u0000x\""},
        {"caf\xC3\xA9 \xE2\x82\xAC", "\"caf\xC3\xA9 \xE2\x82\xAC\""},
        {"bad\xC3(", "\"bad\\ufffd(\""},
        {"\xED\xA0\x80", "\"\\ufffd\\ufffd\\ufffd\""},  // a lone surrogate in UTF-8
        {"sep\xE2\x80\xA8", "\"sep\\u2028\""},
    };
    // Streaming the input lets a failing case show which text it was.
    for (const auto& c : cases) EXPECT_EQ(json_quote(c.in), c.out) << c.in;
}

TEST(JsonWriter, NestsWithCommasInTheRightPlaces) {
    JsonWriter w;
    w.begin_object().key("a").value(1).key("b").begin_array().value("x").value(true).null().end_array();
    // The empty object "c" checks that begin_object followed at once by end_object writes "{}" and
    // that the key after it still gets its comma.
    w.key("c").begin_object().end_object().key("d").value(std::int64_t{-5}).end_object();
    EXPECT_EQ(w.str(), R"({"a":1,"b":["x",true,null],"c":{},"d":-5})");
}

}  // namespace
}  // namespace backup
