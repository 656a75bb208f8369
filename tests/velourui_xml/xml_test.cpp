/*
 * Checks how CXMLHelper turns text, files and program resources into CXMLNode trees and back, and
 * how the node itself handles attributes and copies. Parse, Nested and Depth build inputs and
 * measure results. Sentinel and ExpectSame show that a failed read left a node as it was, by
 * comparing the two nodes' printed text. File tests work inside a TempFolder and list its entries
 * to show that no temporary file stays behind. The write-failure test lowers the process's
 * RLIMIT_FSIZE and ignores SIGXFSZ, then puts both back before it checks anything.
 */
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "res_test_support.h"
#include "velourui/XMLHelper.h"
#include "velourui/XMLNode.h"

namespace {

using UI::CXMLHelper;
using UI::CXMLNode;
using velour_test::ReadFile;
using velour_test::TempFolder;
using velour_test::W;
using velour_test::WriteFile;

// StringToNode's result is not looked at, so a text that fails to read gives back a default node.
CXMLNode Parse(const std::wstring& text) {
    CXMLNode node;
    CXMLHelper::StringToNode(node, text);
    return node;
}

// Nested(3) gives "<a><a><a></a></a></a>", which Depth measures as 3.
std::wstring Nested(int depth) {
    std::wstring text;
    for (int i = 0; i < depth; ++i) text += L"<a>";
    for (int i = 0; i < depth; ++i) text += L"</a>";
    return text;
}

// Only the first child is followed at each level. Starting at 1 counts the node itself, so a node
// with no children has depth 1.
int Depth(const CXMLNode& node) {
    int depth = 1;
    for (const CXMLNode* n = &node; !n->GetChildren().empty(); n = &n->GetChildren().front()) ++depth;
    return depth;
}

// A node that a failed read must leave exactly as it was.
CXMLNode Sentinel() {
    // Name, text, attribute and child are all set, so a read that overwrote any one of them shows
    // up in ExpectSame.
    CXMLNode node;
    node.SetName(L"keep");
    node.SetText(L"old");
    node.SetAttribute(L"k", L"v");
    node.AddChild(L"child", L"t");
    return node;
}

// Nodes are compared by their printed form, so the comparison covers exactly what NodeToString
// writes out.
void ExpectSame(const CXMLNode& a, const CXMLNode& b) {
    std::wstring ta, tb;
    CXMLHelper::NodeToString(a, ta);
    CXMLHelper::NodeToString(b, tb);
    EXPECT_EQ(ta, tb);
}

// --- The node ---

TEST(XmlNode, GetAttributeClearsOutWhenMissing) {
    CXMLNode node;
    node.SetAttribute(L"x", L"1");
    std::wstring out = L"preset";
    // On a miss the out parameter is emptied; it does not keep "preset".
    EXPECT_FALSE(node.GetAttribute(L"missing", out));
    EXPECT_EQ(out, L"");
    EXPECT_TRUE(node.GetAttribute(L"x", out));
    EXPECT_EQ(out, L"1");
    EXPECT_EQ(node.GetAttribute(L"missing"), L"");
    // Setting an attribute that already exists replaces its value.
    node.SetAttribute(L"x", L"2");
    EXPECT_EQ(node.GetAttribute(L"x"), L"2");
}

TEST(XmlNode, CopiesAreDeep) {
    CXMLNode a;
    a.SetName(L"a");
    a.AddChild(L"b", L"one");
    // The copy's nested child is then changed. The original must not see the change, which shows
    // that children are copied and not shared.
    CXMLNode b = a;
    b.GetChildren()[0].SetText(L"two");
    b.GetChildren()[0].AddChild(L"c", L"");
    EXPECT_EQ(a.GetChildren()[0].GetText(), L"one");
    EXPECT_TRUE(a.GetChildren()[0].GetChildren().empty());
}

TEST(XmlNode, AttributesOrderedAsUtf16CodeUnits) {
    CXMLNode node;
    const std::wstring privateUse(1, static_cast<wchar_t>(0xE000));
    // This needs a 32-bit wchar_t to hold the value. In UTF-16 it starts with 0xD83D, so it sorts
    // before U+E000 even though its code point is larger.
    const std::wstring astral(1, static_cast<wchar_t>(0x1F600));  // D83D DE00 in UTF-16
    node.SetAttribute(privateUse, L"p");
    node.SetAttribute(astral, L"s");
    node.SetAttribute(L"b", L"");
    node.SetAttribute(L"B", L"");
    std::vector<std::wstring> order;
    for (const auto& a : node.GetAttributes()) order.push_back(a.first);
    // "B" (0x42) comes before "b" (0x62), so the order is by code unit and ignores case.
    EXPECT_EQ(order, (std::vector<std::wstring>{L"B", L"b", astral, privateUse}));
}

// --- Reading text ---

TEST(XmlRead, MapsElementsTextAndAttributes) {
    const CXMLNode a = Parse(L"<a x=\"1\" b=\"2\">hi<c/>tail</a>");
    EXPECT_EQ(a.GetName(), L"a");
    EXPECT_EQ(a.GetText(), L"hi");  // text after a child element is not read
    std::vector<std::wstring> names;
    for (const auto& attr : a.GetAttributes()) names.push_back(attr.first);
    // Attributes come back sorted by name, not in the order the document gives them.
    EXPECT_EQ(names, (std::vector<std::wstring>{L"b", L"x"}));
    ASSERT_EQ(a.GetChildren().size(), 1u);
    EXPECT_EQ(a.GetChildren()[0].GetName(), L"c");
}

TEST(XmlRead, TextCases) {
    struct Case {
        const wchar_t* xml;
        std::wstring text;
        size_t children;
    };
    // In turn: a comment is skipped, whitespace is kept, entities are decoded, CDATA is taken as
    // it stands, a non-BMP character survives, and a declaration and a leading comment are passed
    // over. Only the text before the first child counts.
    const Case cases[] = {
        {L"<a><!-- note --><b/></a>", L"", 1},
        {L"<a>  spaced  </a>", L"  spaced  ", 0},
        {L"<a>&lt;x&gt; &amp; &quot;</a>", L"<x> & \"", 0},
        {L"<a><![CDATA[<raw>&]]></a>", L"<raw>&", 0},
        {L"<a>\u4E2D\U0001F600</a>", L"\u4E2D\U0001F600", 0},
        {L"<?xml version=\"1.0\"?><!-- c --><a>t<b/><c/></a>", L"t", 2},
    };
    for (const Case& c : cases) {
        const CXMLNode node = Parse(c.xml);
        EXPECT_EQ(node.GetName(), L"a") << c.xml;
        EXPECT_EQ(node.GetText(), c.text) << c.xml;
        EXPECT_EQ(node.GetChildren().size(), c.children) << c.xml;
    }
}

TEST(XmlRead, FailedOrEmptyTextLeavesNodeUnchanged) {
    // Empty, unclosed, cut-off, element-less, duplicate-attribute and mismatched-tag texts all
    // count as failed reads.
    const wchar_t* cases[] = {
        L"",
        L"<a><b></a>",
        L"<a",
        L"plain words",
        L"<a x='1' x='2'/>",
        L"<!-- no element -->",
        L"<a></b>",
    };
    for (const wchar_t* text : cases) {
        CXMLNode node = Sentinel();
        CXMLHelper::StringToNode(node, text);
        ExpectSame(node, Sentinel());
    }
}

TEST(XmlRead, NestingLimit) {
    // A depth of exactly kMaxDepth is accepted; one more level is refused.
    const CXMLNode deepest = Parse(Nested(CXMLHelper::kMaxDepth));
    EXPECT_EQ(Depth(deepest), CXMLHelper::kMaxDepth);
    for (int depth : {CXMLHelper::kMaxDepth + 1, 100000}) {
        CXMLNode node = Sentinel();
        CXMLHelper::StringToNode(node, Nested(depth));
        ExpectSame(node, Sentinel());
    }
    // Unclosed nesting is no better.
    CXMLNode node = Sentinel();
    // A long run of bare opening brackets must also fail without touching the node.
    CXMLHelper::StringToNode(node, std::wstring(200000, L'<'));
    ExpectSame(node, Sentinel());
}

TEST(XmlRead, BadCharacterReferencesBecomeReplacementCharacters) {
    // A surrogate or a value past U+10FFFF has no UTF-8 form.
    const CXMLNode a = Parse(L"<a>x&#xD800;y</a>");
    EXPECT_EQ(a.GetText().front(), L'x');
    EXPECT_EQ(a.GetText().back(), L'y');
    // Every character between x and y must be U+FFFD; how many there are is not fixed.
    for (wchar_t c : a.GetText().substr(1, a.GetText().size() - 2)) EXPECT_EQ(c, 0xFFFD);
    const CXMLNode b = Parse(L"<a>&#x110000;</a>");
    for (wchar_t c : b.GetText()) EXPECT_EQ(c, 0xFFFD);
}

// --- Printing ---

TEST(XmlPrint, EmptyElementForm) {
    CXMLNode node;
    node.SetName(L"a");
    std::wstring text = L"old";
    // The printed text replaces "old" and is not appended to it.
    CXMLHelper::NodeToString(node, text);
    EXPECT_EQ(text, L"<a/>\n");
}

TEST(XmlPrint, TextBeforeChildrenAttributesSortedAndEscaped) {
    CXMLNode node;
    node.SetName(L"a");
    node.SetText(L"<x> & y");
    node.SetAttribute(L"z", L"\"q\"");
    node.SetAttribute(L"m", L"1");
    node.AddChild(L"c", L"t");
    std::wstring text;
    CXMLHelper::NodeToString(node, text);
    // Matching at position 0 proves the attributes are in order, the text is escaped, and the text
    // comes before any child.
    EXPECT_EQ(text.find(L"<a m=\"1\" z=\"&quot;q&quot;\">&lt;x&gt; &amp; y"), 0u) << text;
    EXPECT_NE(text.find(L"<c>t</c>"), std::wstring::npos) << text;
    // And it reads back the same.
    ExpectSame(Parse(text), node);
    EXPECT_EQ(Parse(text).GetText(), L"<x> & y");
}

// --- Files ---

TEST(XmlFile, WritesMarkDeclarationAndReadsBack) {
    TempFolder tmp;
    // The intermediate folders do not exist beforehand.
    const std::string path = tmp / "sub/deeper/out.xml";  // folders are created
    CXMLNode node;
    node.SetName(L"root");
    node.SetAttribute(L"\u540D", L"\u503C\U0001F600");
    node.AddChild(L"item", L"  kept  ");
    CXMLHelper::NodeToFile(node, W(path));
    const std::string bytes = ReadFile(path);
    // Expected start of the file: the UTF-8 byte-order mark, the declaration, CRLF, then the root
    // element.
    const std::string head = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<root";
    EXPECT_EQ(bytes.substr(0, head.size()), head);
    CXMLNode back;
    EXPECT_TRUE(CXMLHelper::FileToNode(back, W(path)));
    ExpectSame(back, node);
    EXPECT_EQ(back.GetChildren()[0].GetText(), L"  kept  ");
}

std::vector<std::string> FolderEntries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(XmlFile, ReplacesTargetAndLeavesNoTemporaryFile) {
    TempFolder tmp;
    const std::string path = tmp / "config.xml";
    WriteFile(path, "old");
    ::chmod(path.c_str(), 0600);
    CXMLNode node;
    node.SetName(L"AppConfig");
    node.AddChild(L"Key", L"value");
    CXMLHelper::NodeToFile(node, W(path));
    EXPECT_NE(ReadFile(path).find("<Key>value</Key>"), std::string::npos);
    // Only the target is left: the temporary file was renamed over it.
    EXPECT_EQ(FolderEntries(tmp.Path()), std::vector<std::string>{"config.xml"});
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // the replacement keeps the old file's permissions
}

TEST(XmlFile, FailedWriteLeavesOldFileWhole) {
    TempFolder tmp;
    const std::string path = tmp / "config.xml";
    const std::string old = "<old>content</old>";
    WriteFile(path, old);
    CXMLNode node;
    node.SetName(L"AppConfig");
    // 100000 characters go well past the 4096-byte limit set below.
    node.SetText(std::wstring(100000, L'x'));

    // A file-size limit makes the write fail part-way, also for root.
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // With SIGXFSZ ignored, writing past the limit makes the write return an error instead of
    // ending the process.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = saved;
    // Only the soft limit is lowered, so the saved limits can be restored afterwards.
    limit.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    CXMLHelper::NodeToFile(node, W(path));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(ReadFile(path), old);
    EXPECT_EQ(FolderEntries(tmp.Path()), std::vector<std::string>{"config.xml"});
}

TEST(XmlFile, UnwritableTargetsChangeNothing) {
    TempFolder tmp;
    WriteFile(tmp / "file", "data");
    CXMLNode node;
    node.SetName(L"a");
    // The folder part is a file.
    CXMLHelper::NodeToFile(node, W(tmp / "file/x.xml"));
    EXPECT_EQ(ReadFile(tmp / "file"), "data");
    // The target is a folder: the rename fails and the temporary file goes.
    std::filesystem::create_directory(tmp / "dir.xml");
    CXMLHelper::NodeToFile(node, W(tmp / "dir.xml"));
    EXPECT_TRUE(std::filesystem::is_directory(tmp / "dir.xml"));
    // No temporary file is left beside the folder.
    EXPECT_EQ(FolderEntries(tmp.Path()), (std::vector<std::string>{"dir.xml", "file"}));
}

TEST(XmlFile, NameThatXmlCannotHoldKeepsOldFile) {
    TempFolder tmp;
    const std::string path = tmp / "config.xml";
    WriteFile(path, "<AppConfig><A>1</A></AppConfig>");
    // A space, a leading digit, an empty name and a "<" each make the name unusable, so nothing is
    // written.
    for (const wchar_t* bad : {L"two words", L"1st", L"", L"a<b"}) {
        CXMLNode node;
        node.SetName(L"AppConfig");
        node.AddChild(bad, L"v");
        CXMLHelper::NodeToFile(node, W(path));
        EXPECT_EQ(ReadFile(path), "<AppConfig><A>1</A></AppConfig>") << plat::WideToUtf8(bad);
    }
    CXMLNode ok;
    ok.SetName(L"AppConfig");
    // A non-ASCII letter followed by a hyphen, a dot and a digit is accepted as a name.
    ok.AddChild(L"\u540D-x.1", L"v");
    CXMLHelper::NodeToFile(ok, W(path));
    EXPECT_NE(ReadFile(path).find("AppConfig"), std::string::npos);
    EXPECT_NE(ReadFile(path), "<AppConfig><A>1</A></AppConfig>");
}

TEST(XmlFile, BareFileNameIsWrittenInCurrentFolder) {
    TempFolder tmp;
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(tmp.Path());
    CXMLNode node;
    node.SetName(L"a");
    CXMLHelper::NodeToFile(node, L"bare.xml");
    // The working folder is put back before the check, so a failure leaves later tests unaffected.
    std::filesystem::current_path(cwd);
    EXPECT_EQ(FolderEntries(tmp.Path()), std::vector<std::string>{"bare.xml"});
}

TEST(XmlFile, ReadFailuresReturnFalseAndLeaveNode) {
    TempFolder tmp;
    WriteFile(tmp / "malformed.xml", "<a><b></a>");
    WriteFile(tmp / "noelement.xml", "<?xml version=\"1.0\"?>\n<!-- nothing -->\n");
    WriteFile(tmp / "deep.xml", plat::WideToUtf8(Nested(CXMLHelper::kMaxDepth + 1)));
    std::filesystem::create_directory(tmp / "folder.xml");
    ASSERT_EQ(::mkfifo((tmp / "fifo.xml").c_str(), 0600), 0);  // must not block
    {
        // Larger than the limit; sparse, so it costs no disk.
        WriteFile(tmp / "huge.xml", "<a>");
        // The file is extended to one byte past kMaxFileSize.
        std::filesystem::resize_file(tmp / "huge.xml", CXMLHelper::kMaxFileSize + 1);
    }
    const std::wstring paths[] = {
        L"", W(tmp / "missing.xml"), W(tmp / "malformed.xml"), W(tmp / "noelement.xml"),
        W(tmp / "deep.xml"), W(tmp / "folder.xml"), W(tmp / "fifo.xml"), W(tmp / "huge.xml"),
    };
    for (const std::wstring& path : paths) {
        CXMLNode node = Sentinel();
        EXPECT_FALSE(CXMLHelper::FileToNode(node, path)) << plat::WideToUtf8(path);
        ExpectSame(node, Sentinel());
    }
}

TEST(XmlFile, MarkAndInvalidUtf8) {
    TempFolder tmp;
    WriteFile(tmp / "bom.xml", "\xEF\xBB\xBF<a>x</a>");
    CXMLNode a;
    EXPECT_TRUE(CXMLHelper::FileToNode(a, W(tmp / "bom.xml")));
    EXPECT_EQ(a.GetText(), L"x");
    // Bad bytes are replaced one by one; the rest of the document stands.
    WriteFile(tmp / "bad.xml", "<a v=\"\xC3\">x\xFFy<b\xE4\xB8/></a>");
    CXMLNode b;
    EXPECT_TRUE(CXMLHelper::FileToNode(b, W(tmp / "bad.xml")));
    EXPECT_EQ(b.GetAttribute(L"v"), L"\uFFFD");
    EXPECT_EQ(b.GetText(), L"x\uFFFDy");
    ASSERT_EQ(b.GetChildren().size(), 1u);
    EXPECT_EQ(b.GetChildren()[0].GetName(), L"b\uFFFD\uFFFD");
}

// --- Program resources ---

TEST(XmlResource, ReadsEmbeddedXml) {
    CXMLNode utf8;
    // The resources read as UTF-8, UTF-16 and with a byte-order mark all come out as ordinary
    // trees, told apart by their kind attribute.
    CXMLHelper::IdToNode(utf8, 101);
    EXPECT_EQ(utf8.GetAttribute(L"kind"), L"utf8");
    ASSERT_EQ(utf8.GetChildren().size(), 1u);
    EXPECT_EQ(utf8.GetChildren()[0].GetText(), L"\u4E2D");

    CXMLNode utf16;
    CXMLHelper::IdToNode(utf16, 102);
    EXPECT_EQ(utf16.GetAttribute(L"kind"), L"utf16");
    EXPECT_EQ(utf16.GetText(), L"\u00E9\U0001F600");

    CXMLNode bom;
    CXMLHelper::IdToNode(bom, 104);
    EXPECT_EQ(bom.GetAttribute(L"kind"), L"bom");
}

TEST(XmlResource, MissingOrEmptyResourceLeavesNode) {
    // Neither id may change the node.
    for (int32_t id : {103, 999}) {
        CXMLNode node = Sentinel();
        CXMLHelper::IdToNode(node, id);
        ExpectSame(node, Sentinel());
    }
}

}  // namespace
