// The Live2D JSON values (their answers by kind and the shared static
// values) and the reader over whole, odd and damaged documents.
#include <gtest/gtest.h>

#include <string>

#include "DxChar.h"
#include "DxMemory.h"
#include "DxUseCLibLive2DCubism4.h"

namespace {

using namespace GameLib;

// Checks the JSON reader and the value tree it builds: tests turn text into values with Read,
// question the tree through the common D_JsonValue calls, and hand its root to
// Live2D_DeleteJsonValue. True, false, null and failed look-ups are answered with shared static
// values, so tests can compare pointers. Those values are created before each test and released
// after it, which also undoes a changed error text. A block count taken around all this shows
// whether a tree or a static value was left behind.
class Live2DJsonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Counted before the static values exist, so that TearDown's comparison covers their blocks as
    // well.
    blocks_ = GetMemAllocCount();
    Live2D_CreateStaticJsonValues();
  }
  void TearDown() override {
    // The release has to come before the count is compared, and each test must have deleted its
    // own trees by then.
    Live2D_ReleaseStaticJsonValues();
    EXPECT_EQ(Live2D_JsonStatics.trueValue, nullptr);
    EXPECT_EQ(Live2D_JsonStatics.emptyKeys, nullptr);
    EXPECT_EQ(GetMemAllocCount(), blocks_);
  }

  // Passes the length along with the bytes, so a document may hold a zero byte. The caller owns
  // the returned value; a refused document gives null, with the reason in `error` if one was
  // passed.
  D_JsonValue* Read(const std::string& text, Live2DJsonReadError* error = nullptr) {
    Live2DJsonReadError ignored;
    return Live2D_ReadJson(text.data(), text.size(), error != nullptr ? error : &ignored);
  }

  int blocks_ = 0;
};

TEST_F(Live2DJsonTest, StaticValuesAnswerByTheirKind) {
  Live2DJsonStaticValues& s = Live2D_JsonStatics;
  ASSERT_NE(s.trueValue, nullptr);
  ASSERT_NE(s.nullValue, nullptr);
  EXPECT_STREQ(s.trueValue->GetUtf8Text(), "true");
  EXPECT_STREQ(s.falseValue->GetUtf8Text(), "false");
  // The fallback is the opposite of the value, so an answer that merely returned the fallback
  // would fail here.
  EXPECT_TRUE(s.trueValue->ToBoolean(false));
  EXPECT_FALSE(s.falseValue->ToBoolean(true));
  EXPECT_TRUE(s.trueValue->EqualsBool(true));
  EXPECT_FALSE(s.falseValue->EqualsBool(true));
  EXPECT_STREQ(s.errorValue->GetUtf8Text(), "ERROR");
  EXPECT_STREQ(s.nullValue->GetUtf8Text(), "D_JsonNullValue");
  EXPECT_EQ(s.emptyKeys->GetSize(), 0);

  // The error value also answers IsString with true, so only IsError tells it from ordinary text.
  struct Case {
    const char* name;
    D_JsonValue* value;
    bool isError, isNull, isBool, isString, isStatic;
  } cases[] = {
      {"true", s.trueValue, false, false, true, false, true},
      {"false", s.falseValue, false, false, true, false, true},
      {"error", s.errorValue, true, false, false, true, true},
      {"null", s.nullValue, false, true, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.value->IsError(), c.isError);
    EXPECT_EQ(c.value->IsNull(), c.isNull);
    EXPECT_EQ(c.value->IsBool(), c.isBool);
    EXPECT_EQ(c.value->IsString(), c.isString);
    EXPECT_EQ(c.value->IsStaticValue(), c.isStatic);
    EXPECT_FALSE(c.value->IsFloat());
    EXPECT_FALSE(c.value->IsArray());
    EXPECT_FALSE(c.value->IsMap());
    // Kinds that hold no number return the caller's fallback; 7 and 2.5 differ from zero, so a
    // plain zero would be noticed.
    EXPECT_EQ(c.value->ToInt(7), 7);
    EXPECT_EQ(c.value->ToFloat(2.5f), 2.5f);
    EXPECT_EQ(c.value->GetSize(), 0);
    // Values without members share one empty key list, so callers get a list rather than null.
    EXPECT_EQ(c.value->GetKeys(), s.emptyKeys);
  }
  // A plain string is not static and deleting it frees it; deleting a
  // static value does nothing.
  void* block = DXALLOC(sizeof(D_JsonString));
  D_JsonValue* plain = ::new (block) D_JsonString("hi");
  EXPECT_FALSE(plain->IsStaticValue());
  EXPECT_TRUE(plain->EqualsText("hi"));
  EXPECT_EQ(plain->SetErrorText("x"), s.errorValue);  // only an error takes a text
  Live2D_DeleteJsonValue(plain);
  Live2D_DeleteJsonValue(s.nullValue);
  EXPECT_STREQ(s.nullValue->GetUtf8Text(), "D_JsonNullValue");
}

TEST_F(Live2DJsonTest, LookupsOnTheWrongKindGiveTheSharedErrorValue) {
  D_JsonValue* error = Live2D_JsonStatics.errorValue;
  D_JsonValue* text = Read(R"("abc")");
  ASSERT_NE(text, nullptr);
  // Element look-ups leave the error's text as it is ...
  EXPECT_EQ(text->Element(0), error);
  EXPECT_STREQ(error->GetUtf8Text(), "ERROR");
  // Member has two forms, by D_csmString and by plain text, and they treat the error's text
  // differently.
  D_csmString key("k");
  EXPECT_EQ(text->Member(key), error);
  EXPECT_STREQ(error->GetUtf8Text(), "ERROR");
  // ... a member look-up by text sets it, and it stays for both.
  EXPECT_EQ(text->Member("k"), error);
  EXPECT_STREQ(error->GetUtf8Text(), "D_JsonError:type mismatch");
  EXPECT_EQ(text->Element(3), error);
  EXPECT_STREQ(error->GetUtf8Text(), "D_JsonError:type mismatch");
  EXPECT_EQ(error->SetErrorText("other"), error);
  EXPECT_STREQ(error->GetUtf8Text(), "other");
  Live2D_DeleteJsonValue(text);
}

TEST_F(Live2DJsonTest, ReadsAModelSettingsDocument) {
  const std::string document =
      "\xEF\xBB\xBF{\n"
      "  \"Version\": 3,\n"
      "  \"FileReferences\": {\"Moc\": \"hiyori.moc3\", \"Textures\": [\"t/0.png\", \"t/1.png\"]},\n"
      "  \"Groups\": [{\"Target\": \"Parameter\", \"Name\": \"EyeBlink\", \"Ids\": []}],\n"
      "  \"Scale\": -1.25e2, \"Loop\": true, \"Pose\": null, \"Version\": 4\n"
      "}";
  D_JsonValue* root = Read(document);
  ASSERT_NE(root, nullptr);
  ASSERT_TRUE(root->IsMap());
  // A key given twice keeps its later value in its first place.
  EXPECT_EQ(root->GetSize(), 6);
  EXPECT_EQ(root->Member("Version")->ToInt(0), 4);
  EXPECT_STREQ(root->Member("Version")->GetUtf8Text(), "4");
  D_JsonValue* textures = root->Member("FileReferences")->Member("Textures");
  ASSERT_TRUE(textures->IsArray());
  EXPECT_EQ(textures->GetSize(), 2);
  EXPECT_STREQ(textures->Element(1)->GetUtf8Text(), "t/1.png");
  // An index past either end of an array gives the same error value as a look-up on the wrong
  // kind.
  EXPECT_EQ(textures->Element(2), Live2D_JsonStatics.errorValue);
  EXPECT_EQ(textures->Element(-1), Live2D_JsonStatics.errorValue);
  EXPECT_TRUE(root->Member("Groups")->Element(0)->Member("Ids")->IsArray());
  EXPECT_EQ(root->Member("Scale")->ToFloat(0.0f), -125.0f);
  EXPECT_EQ(root->Member("Loop"), Live2D_JsonStatics.trueValue);
  EXPECT_EQ(root->Member("Pose"), Live2D_JsonStatics.nullValue);
  // A missing key in a map gives the null value, not the error value, so it looks the same as a
  // key written with null.
  EXPECT_EQ(root->Member("Missing"), Live2D_JsonStatics.nullValue);
  const D_csmVector<D_csmString>* keys = root->GetKeys();
  // Keys stay in document order; the repeated "Version" at the end does not move behind "Pose".
  EXPECT_STREQ((*keys)[0].GetRawString(), "Version");
  EXPECT_STREQ((*keys)[5].GetRawString(), "Pose");
  Live2D_DeleteJsonValue(root);
}

TEST_F(Live2DJsonTest, ReadsEscapesAndNumbers) {
  // A number keeps its text as written: "  1E+2 " loses only the blanks around it and still reads
  // "1E+2", while its value is 100.
  struct Case {
    std::string document;
    std::string text;  // the value's text
    double number;     // for numbers
  } cases[] = {
      {R"("a\"b\\c\/d\b\f\n\r\t")", "a\"b\\c/d\b\f\n\r\t", 0},
      {R"("\u00e9\u65e5\uD83D\uDE00")", "\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80", 0},
      {"\"raw \xE6\x97\xA5\"", "raw \xE6\x97\xA5", 0},
      {std::string("\"") + std::string(100, 'z') + "\"", std::string(100, 'z'), 0},
      {"0", "0", 0},
      {"-0.5", "-0.5", -0.5},
      {"  1E+2 ", "1E+2", 100},
      {"2.5e-3", "2.5e-3", 0.0025},
      {"123456789012", "123456789012", 123456789012.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    D_JsonValue* value = Read(c.document);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(std::string(value->GetUtf8Text()), c.text);
    if (value->IsFloat()) {
      // The cast is valid only because IsFloat has just confirmed the kind.
      EXPECT_EQ(static_cast<D_JsonFloat*>(value)->value, c.number);
    }
    Live2D_DeleteJsonValue(value);
  }
  // A number beyond the int32 range saturates when read as one.
  D_JsonValue* big = Read("[1e12, -1e12, 3.99]");
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(big->Element(0)->ToInt(0), 2147483647);
  // Written as a subtraction because 2147483648 does not fit an int, so the lowest value cannot be
  // written as one negated int literal.
  EXPECT_EQ(big->Element(1)->ToInt(0), -2147483647 - 1);
  // The fraction is cut off, not rounded: 3.99 gives 3.
  EXPECT_EQ(big->Element(2)->ToInt(0), 3);
  Live2D_DeleteJsonValue(big);
}

TEST_F(Live2DJsonTest, DamagedDocumentsAreRefusedWithTheirPlace) {
  struct Case {
    std::string document;
    std::size_t offset;
  } cases[] = {
      {"", 0},
      {"   ", 3},
      {"{", 1},
      {"{\"a\"", 4},
      {"{\"a\":", 5},
      {"{\"a\":1", 6},
      {"{\"a\":1,}", 7},
      {"{a:1}", 1},
      {"{\"a\" 1}", 5},
      {"[1 2]", 3},
      {"[1,]", 3},
      {"[", 1},
      {"\"abc", 4},
      {"\"a\x01\"", 2},
      {std::string("\"a\0b\"", 5), 2},
      {R"("\x")", 2},
      {R"("\u12G4")", 3},
      {R"("\u12")", 3},
      {R"("\u0000")", 7},
      {R"("\uD800")", 7},
      {R"("\uD800\u0041")", 13},
      {R"("\uDC00")", 7},
      {"01", 1},
      {"-", 1},
      {"1.", 2},
      {"1e", 2},
      {"1e999", 0},
      {"-1e999", 0},
      {"tru", 0},
      {"nul", 0},
      {"True", 0},
      {"1 2", 2},
      {"{} x", 3},
      {"\xEF\xBB", 0},
      {std::string(300, '['), 256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document.substr(0, 40));
    Live2DJsonReadError error;
    // Values built before the fault must be freed by the reader, as the caller gets no root to
    // delete; TearDown's count would show them.
    EXPECT_EQ(Read(c.document, &error), nullptr);
    EXPECT_NE(error.message, nullptr);
    EXPECT_EQ(error.offset, c.offset);
  }
  // Nesting up to the limit is fine.
  const std::string deep = std::string(kLive2DJsonMaxDepth, '[') + std::string(kLive2DJsonMaxDepth, ']');
  D_JsonValue* value = Read(deep);
  ASSERT_NE(value, nullptr);
  Live2D_DeleteJsonValue(value);
}

// Without the static values there is nothing to return for a literal. In "[1, true]" the word
// fills bytes 4 to 7 and the error is placed at 8, just past it, whereas a misspelled literal is
// reported at its start.
TEST_F(Live2DJsonTest, LiteralsNeedTheStaticValues) {
  Live2D_ReleaseStaticJsonValues();
  Live2DJsonReadError error;
  EXPECT_EQ(Read("[1, true]", &error), nullptr);
  EXPECT_EQ(error.offset, 8u);
  // Restores the state SetUp left, which TearDown then releases.
  Live2D_CreateStaticJsonValues();
}

}  // namespace
