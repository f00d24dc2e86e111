// The window record applied to a real GTK window and webview; needs a display (run under Xvfb).

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "answer_recorder.h"
#include "platform/window_settings.h"
#include "fake_app_handle.h"
#include "platform/gtk/gtk_window_facility.h"
#include "platform/gtk/gtk_window_settings.h"

// Last: Xlib's macros (None, Bool, Status) would clash with the headers above.
#include <gdk/gdkx.h>
#include <X11/Xutil.h>

namespace {

using tarvo::platform::WindowSettings;
using namespace tarvo::platform::gtk;

// Each test fills a record, calls open() once and then reads the result back from GTK, WebKit or
// the X server. The helpers that use native() need open() to have run first.
class WindowSettingsTest : public ::testing::Test {
 protected:
  // gtk_init_check returns false without a display, where gtk_init would end the whole test
  // program.
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display"; }

  // Destroying the toplevel destroys the view inside it too. The pointer is still null when a test
  // stops before open().
  void TearDown() override {
    if (window) gtk_widget_destroy(GTK_WIDGET(window));
  }

  // A window and view with `settings` applied and shown as the host shows them.
  void open(const WindowSettings& settings) {
    // The settings go on before the window is shown, because hints such as focus-on-map are
    // consulted when it is mapped. The final settle() lets the tests read properties back from the
    // server.
    window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    apply_window_settings(window, settings);
    view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    apply_view_settings(view, settings);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    show_window(window, GTK_WIDGET(view), settings);
    settle();
  }

  // The sync waits until the X server has handled every request sent so far; the loop then
  // processes the events that have arrived, without blocking for later ones.
  static void settle() {
    gdk_display_sync(gdk_display_get_default());
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  }

  // Null until the window widget is realized.
  GdkWindow* native() const { return gtk_widget_get_window(GTK_WIDGET(window)); }

  // The functions field of _MOTIF_WM_HINTS, or -1 when the window restricts none.
  long motif_functions() const {
    GdkAtom hints = gdk_atom_intern("_MOTIF_WM_HINTS", FALSE);
    GdkAtom type = GDK_NONE;
    int format = 0;
    int length = 0;
    guchar* data = nullptr;
    // The atom serves as both the property's name and its type. The length is in bytes: five
    // 32-bit fields, 20 in all.
    if (!gdk_property_get(native(), hints, hints, 0, 5 * 4, FALSE, &type, &format, &length, &data)) return -1;
    // GDK hands 32-bit property items over as C longs, so with an 8-byte long each field takes 8
    // bytes and the returned length can be 40, not 20.
    const auto* fields = reinterpret_cast<const long*>(data);
    // Two fields must be present (16 bytes with an 8-byte long) before fields[1] may be read, and
    // the length test comes first so that null data is never touched. Bit 0 of the flags says
    // whether the functions field counts; a property that sets only decorations therefore gives
    // -1.
    const long result = (length >= 2 * static_cast<int>(sizeof(long)) && (fields[0] & 1)) ? fields[1] : -1;
    // The caller owns the buffer, so the result is taken out before it is freed.
    g_free(data);
    return result;
  }

  // Reads the hints back from the X server, as a window manager would see them, and not from GTK's
  // own fields. The structure starts zeroed, so a missing property shows as flags of 0; check
  // PMinSize or PMaxSize before trusting the sizes.
  XSizeHints size_hints() const {
    XSizeHints hints{};
    long supplied = 0;
    XGetWMNormalHints(GDK_WINDOW_XDISPLAY(native()), GDK_WINDOW_XID(native()), &hints, &supplied);
    return hints;
  }

  // The container takes ownership of the view, so only the window is destroyed in TearDown.
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
};

TEST(StartUri, TheIndexPageIsTheSchemesRootAndOtherPagesFollowIt) {
  // Covers the index page with and without a leading slash and as an empty url, which must all
  // give the same address, so the page is not loaded under two names.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"index.html", "tarvo://localhost/"},
      {"/index.html", "tarvo://localhost/"},
      {"", "tarvo://localhost/"},
      {"settings.html", "tarvo://localhost/settings.html"},
      {"/nested/page.html", "tarvo://localhost/nested/page.html"},
  };
  for (const auto& [url, expected] : cases) {
    WindowSettings settings;
    settings.url = url;
    EXPECT_EQ(start_uri(settings), expected) << url;
  }
}

TEST_F(WindowSettingsTest, TheProgramsRecordGivesAFramelessFocusedWindowThatAcceptsDrops) {
  // An untouched record is opened, so the expectations below are the defaults of WindowSettings.
  // Changing a default there, such as 1280 by 800 or the 900 by 600 minimum, means changing it
  // here.
  open(WindowSettings{});
  EXPECT_STREQ(gtk_window_get_title(window), "Tarvo");
  EXPECT_FALSE(gtk_window_get_decorated(window));
  EXPECT_TRUE(gtk_window_get_resizable(window));
  EXPECT_TRUE(gtk_window_get_deletable(window));
  EXPECT_TRUE(gtk_window_get_accept_focus(window));
  EXPECT_TRUE(gtk_window_get_focus_on_map(window));
  EXPECT_FALSE(gtk_window_get_skip_taskbar_hint(window));
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(window)));
  int width = 0, height = 0;
  gtk_window_get_default_size(window, &width, &height);
  EXPECT_EQ(width, 1280);
  EXPECT_EQ(height, 800);
  const XSizeHints hints = size_hints();
  EXPECT_TRUE(hints.flags & PMinSize);
  EXPECT_EQ(hints.min_width, 900);
  EXPECT_EQ(hints.min_height, 600);
  // The default record sets no maximum, so the flag itself must be absent.
  EXPECT_FALSE(hints.flags & PMaxSize);
  EXPECT_EQ(motif_functions(), -1) << "maximise, minimise and close are all offered";
  EXPECT_TRUE(webkit_settings_get_enable_javascript(webkit_web_view_get_settings(view)));
  EXPECT_NE(gtk_drag_dest_get_target_list(GTK_WIDGET(view)), nullptr) << "files can be dropped on the page";
}

TEST_F(WindowSettingsTest, EveryFieldGtkKnowsIsTaken) {
  // Values differ from the defaults checked in the test above, such as width 1000 against 1280, so
  // a field that is ignored makes an expectation fail.
  WindowSettings settings;
  settings.title = "Другое окно";
  settings.decorations = true;
  settings.width = 1000;
  settings.height = 700;
  // The minimum is left at its default of 900 by 600, so the chosen 1000 by 700 lies between both
  // limits.
  settings.max_width = 1200;
  settings.max_height = 900;
  settings.maximizable = false;
  settings.minimizable = false;
  settings.closable = false;
  settings.focusable = false;
  settings.focus = false;
  settings.skip_taskbar = true;
  settings.always_on_top = true;
  settings.visible_on_all_workspaces = true;
  settings.drag_drop_enabled = false;
  settings.javascript_disabled = true;
  settings.devtools = true;
  settings.user_agent = "TarvoTest/1";
  settings.background_color = "#102030";
  open(settings);

  EXPECT_STREQ(gtk_window_get_title(window), "Другое окно");
  EXPECT_TRUE(gtk_window_get_decorated(window));
  EXPECT_FALSE(gtk_window_get_deletable(window));
  EXPECT_FALSE(gtk_window_get_accept_focus(window));
  EXPECT_FALSE(gtk_window_get_focus_on_map(window));
  EXPECT_TRUE(gtk_window_get_skip_taskbar_hint(window));
  // No pager field is set above; skip_taskbar alone must bring both hints.
  EXPECT_TRUE(gtk_window_get_skip_pager_hint(window));
  int width = 0, height = 0;
  gtk_window_get_default_size(window, &width, &height);
  EXPECT_EQ(width, 1000);
  EXPECT_EQ(height, 700);
  const XSizeHints hints = size_hints();
  // The maximum sizes mean nothing unless the flag is set, so the test stops here without it.
  ASSERT_TRUE(hints.flags & PMaxSize);
  EXPECT_EQ(hints.max_width, 1200);
  EXPECT_EQ(hints.max_height, 900);
  // Move and resize only: no maximise, minimise or close for the window manager to offer.
  EXPECT_EQ(motif_functions(), GDK_FUNC_MOVE | GDK_FUNC_RESIZE);
  const GdkWindowState state = gdk_window_get_state(native());
  EXPECT_TRUE(state & GDK_WINDOW_STATE_ABOVE);
  // Sticky is GDK's word for a window shown on all workspaces.
  EXPECT_TRUE(state & GDK_WINDOW_STATE_STICKY);

  WebKitSettings* web = webkit_web_view_get_settings(view);
  EXPECT_FALSE(webkit_settings_get_enable_javascript(web));
  EXPECT_TRUE(webkit_settings_get_enable_developer_extras(web));
  EXPECT_STREQ(webkit_settings_get_user_agent(web), "TarvoTest/1");
  GdkRGBA background{};
  webkit_web_view_get_background_color(view, &background);
  // GdkRGBA channels run from 0 to 1, so "#102030" becomes 16/255, 32/255 and 48/255, about 0.063,
  // 0.125 and 0.188. The tolerance absorbs rounding.
  EXPECT_NEAR(background.red, 0x10 / 255.0, 1e-6);
  EXPECT_NEAR(background.green, 0x20 / 255.0, 1e-6);
  EXPECT_NEAR(background.blue, 0x30 / 255.0, 1e-6);
  EXPECT_EQ(gtk_drag_dest_get_target_list(GTK_WIDGET(view)), nullptr) << "no file drops";
}

// The page asks the window facility; its answers follow the record, not GTK's defaults.
TEST_F(WindowSettingsTest, TheWindowFacilityReportsWhatTheRecordOffers) {
  // Builds a new facility for each question, so a changed record takes effect without reopening
  // the window. A missing or failed answer becomes the text "no answer", which equals neither true
  // nor false and so fails the comparison instead of dereferencing nothing.
  const auto ask = [this](const WindowSettings& settings, const char* command) {
    auto facility = make_window_facility(window, GTK_WIDGET(view), settings);
    tarvo::testing::FakeAppHandle app;
    tarvo::testing::AnswerRecorder recorder;
    auto call = recorder.call(std::string("plugin:window|") + command, {{"label", "main"}});
    EXPECT_TRUE(facility->handle(command, call, app));
    const auto answer = recorder.wait();
    return answer && answer->ok ? answer->value : tarvo::Json("no answer");
  };
  WindowSettings settings;
  open(settings);
  for (const char* command : {"is_maximizable", "is_minimizable", "is_closable", "is_resizable"})
    EXPECT_EQ(ask(settings, command), tarvo::Json(true)) << command;
  // Only the record changes; the open window was set up with both allowed. The false answers must
  // therefore come from the record.
  settings.maximizable = false;
  settings.minimizable = false;
  EXPECT_EQ(ask(settings, "is_maximizable"), tarvo::Json(false));
  EXPECT_EQ(ask(settings, "is_minimizable"), tarvo::Json(false));
}

TEST_F(WindowSettingsTest, AHiddenWindowStaysUnmappedAndAFixedOneOffersNoMaximise) {
  WindowSettings settings;
  settings.visible = false;
  settings.resizable = false;
  // open() calls show_window even for this record, so the window stays unmapped only if
  // show_window honours visible.
  open(settings);
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(window)));
  EXPECT_FALSE(gtk_widget_get_mapped(GTK_WIDGET(window)));
  EXPECT_FALSE(gtk_window_get_resizable(window));
  EXPECT_EQ(motif_functions(), -1) << "GTK's own hints for a fixed window stand";
}

TEST_F(WindowSettingsTest, APrivateWindowKeepsNothingAndAPositionIsKept) {
  WindowSettings settings;
  settings.incognito = true;
  // The manager is made directly, with no window. The paths do not exist, and a private manager
  // must be ephemeral even though it is given folders.
  auto manager = make_data_manager(settings, "/nonexistent/data", "/nonexistent/cache");
  EXPECT_TRUE(webkit_website_data_manager_is_ephemeral(manager.get()));
  settings.incognito = false;
  manager = make_data_manager(settings, "/tmp/tarvo-data", "/tmp/tarvo-cache");
  EXPECT_FALSE(webkit_website_data_manager_is_ephemeral(manager.get()));
  gchar* data = nullptr;
  gchar* cache = nullptr;
  // g_object_get returns newly allocated strings, freed below, and needs the closing nullptr to
  // end its argument list.
  g_object_get(manager.get(), "base-data-directory", &data, "base-cache-directory", &cache, nullptr);
  EXPECT_STREQ(data, "/tmp/tarvo-data");
  EXPECT_STREQ(cache, "/tmp/tarvo-cache");
  g_free(data);
  g_free(cache);

  settings.x = 40;
  settings.y = 30;
  open(settings);
  // Starting at -1 means a call that leaves them unwritten cannot pass for the expected 40 and 30.
  int x = -1, y = -1;
  gtk_window_get_position(window, &x, &y);
  EXPECT_EQ(x, 40);
  EXPECT_EQ(y, 30);
}

}  // namespace
