// The plain form of a stored Base64 field: text, binary data or neither.
#include "core/plain_form.h"

#include <gtest/gtest.h>

namespace {

TEST(PlainFormTest, WhatAStoredValueHolds) {
    using K = tool::PlainForm::Kind;
    // Each row pins all three results, because text is filled for kText alone and bytes for
    // kBinary alone: "aGVsbG8=" decodes to five letters yet bytes stays 0, while the four bytes of
    // "AAECAw==" leave text empty. One blank or carriage return in otherwise valid Base64 is
    // enough for kInvalid.
    struct {
        const char *stored;
        K kind;
        const char *text;
        size_t bytes;
    } cases[] = {
        {"", K::kText, "", 0},
        {"aGVsbG8=", K::kText, "hello", 0},
        {"bGluZTEKbGluZTIK", K::kText, "line1\nline2\n", 0},
        {"AAECAw==", K::kBinary, "", 4},  // 00 01 02 03
        {"MIIAAA==", K::kBinary, "", 4},  // 30 82 00 00: the start of a DER certificate
        {"aGVs bG8=", K::kInvalid, "", 0},
        {"aGVsbG8=\r", K::kInvalid, "", 0},
        {"not base64!", K::kInvalid, "", 0},
    };
    for (const auto &c : cases) {
        tool::PlainForm f = tool::plain_form(c.stored);
        EXPECT_EQ(f.kind, c.kind) << c.stored;
        EXPECT_EQ(f.text, c.text) << c.stored;
        EXPECT_EQ(f.bytes, c.bytes) << c.stored;
    }
}

TEST(PlainFormTest, BinaryNote) {
    EXPECT_EQ(tool::binary_note(0), "binary, 0 bytes");
    // One byte takes the singular; zero takes the plural like the larger counts.
    EXPECT_EQ(tool::binary_note(1), "binary, 1 byte");
    EXPECT_EQ(tool::binary_note(1234), "binary, 1234 bytes");
}

}  // namespace
