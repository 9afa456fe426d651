// Windows only: the compiled dialog resource and the live dialog made from it match the
// template description that the headless backend builds from.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/dialog.h"
#include "framework/win_defs.h"
#include "ui/prop_dialog_template.h"
#include "ui/resource.h"

namespace {

// Reads a DLGTEMPLATEEX resource.
class TemplateReader {
 public:
  explicit TemplateReader(const uint8_t* bytes) : m_p(bytes) {}
  uint16_t Word() {
    uint16_t v;
    memcpy(&v, m_p, 2);
    m_p += 2;
    return v;
  }
  uint32_t Dword() {
    uint32_t v;
    memcpy(&v, m_p, 4);
    m_p += 4;
    return v;
  }
  uint8_t Byte() { return *m_p++; }
  // A string, or an ordinal written as "#n".
  std::string StringOrOrdinal() {
    const uint16_t first = Word();
    if (first == 0xFFFF) return "#" + std::to_string(Word());
    std::string text;
    for (uint16_t c = first; c != 0; c = Word()) text += static_cast<char>(c);
    return text;
  }
  void AlignDword(const uint8_t* base) {
    while ((m_p - base) % 4 != 0) ++m_p;
  }
  const uint8_t* Position() const { return m_p; }

 private:
  const uint8_t* m_p;
};

std::string ClassOfOrdinal(const std::string& name) {
  if (name == "#128") return "Button";
  if (name == "#129") return "Edit";
  if (name == "#130") return "Static";
  if (name == "#133") return "ComboBox";
  return name;
}

bool SameClass(const std::string& a, const std::string& b) {
  return lstrcmpiA(a.c_str(), b.c_str()) == 0;
}

TEST(DialogTemplate, ResourceMatchesTheDescriptionExactly) {
  const DialogTemplate& t = PropDialogTemplate();
  HRSRC found = FindResourceA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_PROPDIALOG),
                              reinterpret_cast<LPCSTR>(RT_DIALOG));
  ASSERT_NE(found, nullptr);
  const uint8_t* base =
      static_cast<const uint8_t*>(LockResource(LoadResource(GetModuleHandleA(nullptr), found)));
  ASSERT_NE(base, nullptr);
  TemplateReader r(base);
  EXPECT_EQ(r.Word(), 1) << "extended template";
  EXPECT_EQ(r.Word(), 0xFFFF);
  r.Dword();  // help id
  EXPECT_EQ(r.Dword(), t.exStyle);
  EXPECT_EQ(r.Dword(), t.style);
  const uint16_t count = r.Word();
  ASSERT_EQ(count, t.itemCount);
  EXPECT_EQ(static_cast<int16_t>(r.Word()), t.x);
  EXPECT_EQ(static_cast<int16_t>(r.Word()), t.y);
  EXPECT_EQ(static_cast<int16_t>(r.Word()), t.cx);
  EXPECT_EQ(static_cast<int16_t>(r.Word()), t.cy);
  EXPECT_EQ(r.StringOrOrdinal(), "") << "no menu";
  EXPECT_EQ(r.StringOrOrdinal(), "") << "no window class";
  EXPECT_EQ(r.StringOrOrdinal(), t.caption);
  EXPECT_EQ(r.Word(), t.pointSize);
  EXPECT_EQ(r.Word(), t.weight);
  EXPECT_EQ(r.Byte() != 0, t.italic);
  EXPECT_EQ(r.Byte(), t.charset);
  EXPECT_EQ(r.StringOrOrdinal(), t.fontName);
  for (int i = 0; i < count; ++i) {
    const DialogItemTemplate& item = t.items[i];
    SCOPED_TRACE("control #" + std::to_string(i + 1) + " id " + std::to_string(item.id));
    r.AlignDword(base);
    r.Dword();  // help id
    EXPECT_EQ(r.Dword(), item.exStyle);
    EXPECT_EQ(r.Dword(), item.style);
    EXPECT_EQ(static_cast<int16_t>(r.Word()), item.x);
    EXPECT_EQ(static_cast<int16_t>(r.Word()), item.y);
    EXPECT_EQ(static_cast<int16_t>(r.Word()), item.cx);
    EXPECT_EQ(static_cast<int16_t>(r.Word()), item.cy);
    EXPECT_EQ(static_cast<int32_t>(r.Dword()), item.id);
    EXPECT_TRUE(SameClass(ClassOfOrdinal(r.StringOrOrdinal()), item.className));
    EXPECT_EQ(r.StringOrOrdinal(), item.text);
    const uint16_t extra = r.Word();
    EXPECT_EQ(extra, 0);
    for (uint16_t b = 0; b < extra; ++b) r.Byte();
  }
}

// The bare dialog: template controls as the platform made them, nothing initialised.
class LiveDialog : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dialog.Create()); }
  CDialog dialog{IDD_PROPDIALOG, &PropDialogTemplate()};
};

// What the platform makes of a template control's styles when it creates the control: the
// dialog manager marks every control WS_EX_NOPARENTNOTIFY, an edit's border becomes the
// sunken 3-D edge, a sunken static gets the static edge, and a combo box's scroll bar
// belongs to its list.
void LiveStyles(const DialogItemTemplate& item, uint32_t* style, uint32_t* exStyle) {
  *style = item.style;
  *exStyle = item.exStyle | WS_EX_NOPARENTNOTIFY;
  const std::string className = item.className;
  if (className == "Edit" && (item.style & WS_BORDER) != 0) {
    *style &= ~static_cast<uint32_t>(WS_BORDER);
    *exStyle |= WS_EX_CLIENTEDGE;
  }
  if (className == "Static" && (item.style & SS_SUNKEN) != 0) *exStyle |= WS_EX_STATICEDGE;
  if (className == "ComboBox") *style &= ~static_cast<uint32_t>(WS_VSCROLL);
}

std::string WindowText(HWND window) {
  char text[256] = {};
  GetWindowTextA(window, text, sizeof text);
  return text;
}

TEST_F(LiveDialog, ChildWindowsMatchTheDescription) {
  const DialogTemplate& t = PropDialogTemplate();
  HWND window = dialog.m_hWnd;
  EXPECT_EQ(WindowText(window), t.caption);
  EXPECT_FALSE(IsWindowVisible(window));
  const uint32_t style = static_cast<uint32_t>(GetWindowLongA(window, GWL_STYLE));
  EXPECT_EQ(style & t.style, t.style);
  EXPECT_EQ(style & WS_VISIBLE, 0u);

  RECT client;
  GetClientRect(window, &client);
  RECT expected = {0, 0, t.cx, t.cy};
  MapDialogRect(window, &expected);
  EXPECT_EQ(client.right, expected.right);
  EXPECT_EQ(client.bottom, expected.bottom);

  std::vector<HWND> children;
  for (HWND c = GetWindow(window, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT))
    children.push_back(c);
  ASSERT_EQ(children.size(), static_cast<size_t>(t.itemCount));
  for (int i = 0; i < t.itemCount; ++i) {
    const DialogItemTemplate& item = t.items[i];
    HWND c = children[static_cast<size_t>(i)];
    SCOPED_TRACE("control #" + std::to_string(i + 1) + " id " + std::to_string(item.id));
    EXPECT_EQ(GetDlgCtrlID(c), item.id);
    char className[64] = {};
    GetClassNameA(c, className, sizeof className);
    EXPECT_TRUE(SameClass(className, item.className)) << className;
    if (std::string(item.className) != "ComboBox") {
      EXPECT_EQ(WindowText(c), item.text);
    }
    uint32_t style = 0, exStyle = 0;
    LiveStyles(item, &style, &exStyle);
    EXPECT_EQ(static_cast<uint32_t>(GetWindowLongA(c, GWL_STYLE)), style);
    EXPECT_EQ(static_cast<uint32_t>(GetWindowLongA(c, GWL_EXSTYLE)), exStyle);

    RECT place;
    GetWindowRect(c, &place);
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&place), 2);
    // Position and size are converted from dialog units each on its own.
    RECT origin = {item.x, item.y, item.x, item.y};
    RECT size = {0, 0, item.cx, item.cy};
    MapDialogRect(window, &origin);
    MapDialogRect(window, &size);
    EXPECT_EQ(place.left, origin.left);
    EXPECT_EQ(place.top, origin.top);
    EXPECT_EQ(place.right - place.left, size.right);
    // A closed combo box is as high as its font makes it; the template's height is its list's.
    if (std::string(item.className) != "ComboBox") {
      EXPECT_EQ(place.bottom - place.top, size.bottom);
    }
  }
}

}  // namespace
