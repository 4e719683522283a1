// The application's page in the real window "main", on the test display.
#include <gtest/gtest.h>

#include "app-web/context.h"
#include "desktop/window.h"
#include "window_support.h"

namespace app::web {
namespace {

using desktop::test::run_js;
using nlohmann::json;
using namespace std::chrono_literals;

// Each test creates the real window "main" from the built context, with the page's assets, policy,
// grant and icon, and two worker threads for commands.
class PageTest : public ::testing::Test {
  protected:
    // Without a display gtk_init_check fails, and the whole suite fails in setup instead of
    // crashing later.
    static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display"; }

    void SetUp() override {
        // The window's commands object is the fixture's own, so a test may add commands after
        // SetUp and reload the page to use them.
        window = desktop::Window::create(
            nullptr, context.config.main_window(),
            desktop::PageParts{.assets = assets,
                               .policy = context.config.content_security_policy,
                               .grant = context.grant,
                               .commands = commands,
                               .workers = workers,
                               .icon = context.default_window_icon,
                               .developer_tools = false});
        // The recorder is attached before the reload, so window.__problems covers the load the
        // tests check.
        desktop::test::record_page_problems(window->web_view());
        webkit_web_view_reload(window->web_view());
        ASSERT_TRUE(desktop::test::wait_for_load(window->web_view()));
    }

    // Runs the body as an async script in the page. On failure it records the error and returns
    // "<failed>", so the comparisons fail without stopping the test.
    json js(std::string_view body) {
        auto value = run_js(window->web_view(), body);
        EXPECT_TRUE(value) << value.error() << "\n" << body;
        return value.value_or(json("<failed>"));
    }

    // Members are built in declaration order, and assets is made from context.assets, so context
    // has to stay declared before it.
    Context context = build_context();
    desktop::AssetMap assets{context.assets};
    desktop::Commands commands;
    desktop::WorkerPool workers{2};
    std::unique_ptr<desktop::Window> window;
};

TEST_F(PageTest, TheWindowMainIsCreatedHiddenAndLoadsThePageWithoutProblems) {
    // What the page's start asks of the application: no files, signed out, no update.
    auto answer = [](json value) {
        return [value](const json&) -> desktop::CommandResult { return value; };
    };
    // The page's start asks for these five commands. Each answers as a signed-out user with no
    // files and no update.
    commands.add({"get_overview",
                  {},
                  desktop::RunsOn::Main,
                  answer({{"serverUrl", "https://orvane.gg"},
                          {"autoUpload", false},
                          {"extraFolders", json::array()},
                          {"files", json::array()}})});
    commands.add(
        {"get_background",
         {},
         desktop::RunsOn::Main,
         answer({{"closesToTray", true}, {"trayName", "menu bar"}, {"startAtLogin", false}})});
    commands.add({"get_account",
                  {},
                  desktop::RunsOn::Worker,
                  answer({{"signedIn", false}, {"battletag", nullptr}, {"offline", false}})});
    commands.add(
        {"preview",
         {},
         desktop::RunsOn::Worker,
         answer(
             {{"files", json::array()}, {"sources", json::array()}, {"comparedWithSite", true}})});
    commands.add({"check_for_update", {}, desktop::RunsOn::Worker, answer(nullptr)});
    // The commands were added after SetUp loaded the page, so a reload makes the page's start ask
    // again and get these answers.
    webkit_web_view_reload(window->web_view());
    ASSERT_TRUE(desktop::test::wait_for_load(window->web_view()));

    GtkWindow* gtk = window->gtk_window();
    // The config creates the window hidden. The size, title and icon are already set before it is
    // ever shown.
    EXPECT_FALSE(window->visible());
    EXPECT_STREQ(gtk_window_get_title(gtk), "Orvane Uploader");
    int width = 0, height = 0;
    gtk_window_get_default_size(gtk, &width, &height);
    EXPECT_EQ(width, 760);
    EXPECT_EQ(height, 700);
    ASSERT_NE(gtk_window_get_icon(gtk), nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(gtk_window_get_icon(gtk)), 32);

    window->show();
    // Waits until the window is mapped, then until the account area shows the signed-out text that
    // get_account produced.
    ASSERT_TRUE(desktop::test::pump_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(gtk)); }));
    ASSERT_TRUE(desktop::test::pump_until([&] {
        return js("return document.getElementById('account').textContent;") ==
               json("Sign in with Battle.net");
    }));
    // A short pause so that problems reported after load, such as policy reports, reach
    // window.__problems before it is read.
    desktop::test::pump_for(300ms);
    // Worked values: the background rgb(12, 17, 24) is the palette colour #0c1118, and the brand
    // image is 128 wide. The first 21 characters of the files area give the empty-list text, and
    // the hint names the trayName "menu bar".
    EXPECT_EQ(js(R"js(
        const script = await import('/assets/index-DtIE0PM8.js');
        return {problems: window.__problems, script: typeof script,
                styled: getComputedStyle(document.body).backgroundColor,
                image: document.querySelector('.brand img').naturalWidth,
                files: document.getElementById('files').textContent.slice(0, 21),
                hint: document.getElementById('start-at-login-label').textContent};)js"),
              (json{{"problems", json::array()},
                    {"script", "object"},
                    {"styled", "rgb(12, 17, 24)"},
                    {"image", 128},
                    {"files", "No Orvane files found"},
                    {"hint",
                     "Start with your computer, in the menu bar, so uploads happen "
                     "whenever you play"}}));

    // Until the page draws, the window shows the page's own background.
    GdkRGBA shown{};
    // The web view's own background must equal the root element's background, so the window shows
    // no different colour before the page draws.
    webkit_web_view_get_background_color(window->web_view(), &shown);
    gchar* colour = gdk_rgba_to_string(&shown);
    // gdk_rgba_to_string writes no spaces after the commas, so the spaces are removed from the
    // computed style before comparing.
    EXPECT_EQ(json(colour), js("return getComputedStyle(document.documentElement).backgroundColor"
                               ".replaceAll(' ', '');"));
    // gdk_rgba_to_string returns a newly allocated string, which is freed here.
    g_free(colour);
}

TEST_F(PageTest, TheDocumentHoldsItsElementsInOrderWithTheirStateAtLoad) {
    // No style attributes and no inline scripts are allowed, because the policy has style-src
    // 'self' and the served script-src only holds 'self' and the bundle's hash.
    EXPECT_EQ(
        js(R"js(
        const ids = [...document.querySelectorAll('[id]')].map(e => e.id);
        const hidden = [...document.querySelectorAll('[hidden]')].map(e => e.id);
        const empty = ['account', 'update', 'sign-in', 'message', 'files', 'extra-folders',
                       'tray-hint'].filter(id => document.getElementById(id).innerHTML === '');
        const url = document.getElementById('server-url');
        return {ids, hidden, empty, title: document.title, lang: document.documentElement.lang,
                addFolder: document.getElementById('add-folder').textContent,
                startText: document.getElementById('start-at-login-label').textContent,
                boxes: [...document.querySelectorAll('input[type=checkbox]')].map(b => b.checked),
                url: [url.type, url.required, url.value],
                open: document.querySelector('details').open,
                styleAttributes: document.querySelectorAll('[style]').length,
                inlineScripts: [...document.scripts].filter(s => !s.src).length};)js"),
        (json{{"ids",
               {"account", "update", "sign-in", "message", "refresh", "add-folder", "files",
                "auto-upload", "tray-hint", "start-at-login", "start-at-login-label", "server-form",
                "server-url", "extra-folders"}},
              {"hidden", {"update", "sign-in", "message", "tray-hint"}},
              {"empty",
               {"account", "update", "sign-in", "message", "files", "extra-folders", "tray-hint"}},
              {"title", "Orvane Uploader"},
              {"lang", "en"},
              {"addFolder", "Add WoW folder\u2026"},
              {"startText", "Start with your computer"},
              {"boxes", {false, false}},
              {"url", {"url", true, ""}},
              {"open", false},
              {"styleAttributes", 0},
              {"inlineScripts", 0}}));
}

TEST_F(PageTest, ThePaletteIsOnTheRootElement) {
    // The palette lives as custom properties on the root element, with a dark colour scheme. The
    // other tests see these hex values as rgb(...) numbers.
    EXPECT_EQ(
        js(R"js(
        const root = getComputedStyle(document.documentElement);
        const names = ['bg', 'card', 'well', 'text', 'muted', 'line', 'line-strong', 'accent',
                       'accent-hover', 'accent-ink', 'good', 'warn', 'bad'];
        return [root.colorScheme,
                ...names.map(n => n + ' ' + root.getPropertyValue('--' + n).trim())];)js"),
        (json{"dark", "bg #0c1118", "card #121821", "well #161d27", "text #e6eaf0", "muted #8b95a5",
              "line #242c38", "line-strong #343e4d", "accent #f2cd4b", "accent-hover #ffe07a",
              "accent-ink #1b1608", "good #6cc48f", "warn #e0b04f", "bad #ef7a5c"}));
}

// The look of the static page and of the mark-up that the script generates, measured in
// the web view that shows it.
TEST_F(PageTest, TheStyleSheetDrawsEachPartAsDesigned) {
    // Shows the window and waits until the page is laid out at its default width of 760.
    window->show();
    ASSERT_TRUE(desktop::test::pump_until(
        [&] { return js("return document.documentElement.clientWidth;") == json(760); }));
    // The script changes the live document: it un-hides sections, injects sample mark-up like the
    // generated list, and sets messages. It then reads computed styles, so the results show what
    // the style sheet does to mark-up the script writes.
    json looks = js(R"js(
        const $ = s => document.querySelector(s);
        const css = (s, p) => getComputedStyle(typeof s === 'string' ? $(s) : s)[p];
        const out = {};

        // Hidden sections stay undisplayed and leave no gap.
        const characters = $('main > section:not([id])');
        out.updateDisplay = css('#update', 'display');
        out.gapBelowBar = characters.getBoundingClientRect().top - $('.bar').getBoundingClientRect().bottom;
        $('#update').hidden = false;
        out.updateShown = css('#update', 'display');
        $('#update').hidden = true;

        // Headings and secondary text.
        out.h1 = [css('h1', 'fontSize'), css('h1', 'marginTop')];
        out.h2 = [css('h2', 'fontSize'), css('h2', 'textTransform'), css('h2', 'color')];
        out.body = [css('body', 'fontSize'), css('body', 'color'), css('body', 'marginTop')];

        // Buttons: default, quiet, link and disabled.
        $('#account').innerHTML = 'Signed in as <b>Name</b> <button class="link">Sign out</button>' +
                                  '<button>Sign in</button>';
        const [link, plain] = $('#account').querySelectorAll('button');
        out.link = [css(link, 'fontWeight'), css(link, 'textDecorationLine'), css(link, 'color'),
                    css(link, 'paddingLeft'), css(link, 'borderTopStyle')];
        out.plain = [css(plain, 'fontWeight'), css(plain, 'backgroundColor'), css(plain, 'color'),
                     css(plain, 'cursor')];
        out.quiet = [css('#refresh', 'fontWeight'), css('#refresh', 'backgroundColor'),
                     css('#refresh', 'borderTopColor'), css('#refresh', 'color')];
        $('#refresh').disabled = true;
        out.disabled = [css('#refresh', 'opacity'), css('#refresh', 'cursor')];
        $('#refresh').disabled = false;

        // The tray hint is 13 px although it is also muted.
        $('#tray-hint').hidden = false;
        $('#tray-hint').textContent = 'Closing the window keeps the uploader in the menu bar.';
        out.hint = [css('#tray-hint', 'fontSize'), css('#tray-hint', 'color'),
                    css('#tray-hint', 'marginLeft')];

        // The characters list: groups, rows, counts and a problem row.
        $('#files').innerHTML = `
          <div class="file"><div class="file-head"><div><div class="file-title">Stats</div>
            <div class="muted">Last uploaded today</div></div><button>Upload</button></div>
            <ul class="chars"><li class="char open"><div class="char-head"><input type="checkbox">
              <button class="char-toggle"><span class="twisty">›</span>Name</button>
              <span class="count">3 sessions · <span class="new">1 new session</span></span></div>
              <ul class="modules"><li><label><input type="checkbox">Module</label></li></ul></li></ul></div>
          <div class="file"><div class="file-head"><div class="file-title">Guild</div></div>
            <ul class="chars"><li class="problem"><span>Name</span>
              <span class="count bad-text">Couldn't read the file: gone</span></li></ul></div>`;
        const [first, second] = document.querySelectorAll('.file');
        out.firstGroup = [css(first, 'borderTopStyle'), css(first, 'paddingTop')];
        out.laterGroup = [css(second, 'borderTopStyle'), css(second, 'borderTopWidth'),
                          css(second, 'paddingTop')];
        const problem = $('.problem .count');
        out.problem = [css(problem, 'color'), css('.problem', 'paddingLeft'),
                       Math.round(problem.getBoundingClientRect().right) ===
                           Math.round($('.problem').getBoundingClientRect().right -
                                      parseFloat(css('.problem', 'paddingRight')))];
        out.counts = [css('.char .count', 'color'), css('.char .count', 'fontVariantNumeric'),
                      css('.new', 'color')];
        out.toggle = [css('.char-toggle', 'fontWeight'), css('.char-toggle', 'backgroundColor'),
                      css('.twisty', 'transform') !== 'none', css('.modules', 'borderLeftStyle')];

        // Messages.
        const message = $('#message');
        message.hidden = false;
        message.className = 'bad';
        message.textContent = 'first line\n  second   line';
        out.bad = [css(message, 'whiteSpace'), css(message, 'color'), css(message, 'borderTopColor'),
                   message.getBoundingClientRect().height > 40];
        message.className = 'good';
        out.good = [css(message, 'whiteSpace'), css(message, 'color'), css(message, 'borderTopColor')];
        message.className = 'warn';
        out.warn = css(message, 'borderTopColor');
        message.hidden = true;

        // A long folder path and the sign-in link as text break instead of widening the page.
        $('details').open = true;
        const long = '/home/player/' + 'Games/'.repeat(60) + 'World of Warcraft';
        $('#extra-folders').innerHTML =
            `<div class="folder"><span class="muted">${long}</span><button class="quiet">Remove</button></div>`;
        $('#sign-in').hidden = false;
        $('#sign-in').innerHTML = `Finish in the browser.<code class="selectable">https://example.com/${'x'.repeat(400)}</code>`;
        out.wide = document.documentElement.scrollWidth > document.documentElement.clientWidth
            ? [...document.querySelectorAll('*')].filter(e => e.getBoundingClientRect().right > 760).map(e => e.tagName + '.' + e.className)
            : false;
        out.selectable = [css('#sign-in .selectable', 'display'), css('#sign-in .selectable', 'webkitUserSelect')];
        out.removeOnOneLine = $('.folder button').getBoundingClientRect().height < 40;
        return out;)js");

    // The colours are the palette converted to rgb. For example muted #8b95a5 is rgb(139, 149,
    // 165), accent #f2cd4b is rgb(242, 205, 75) and bad #ef7a5c is rgb(239, 122, 92). A wide value
    // of false means nothing reached past the 760-pixel width.
    const json expected = {
        {"updateDisplay", "none"},
        {"gapBelowBar", 16},
        {"updateShown", "flex"},
        {"h1", {"16px", "0px"}},
        {"h2", {"11px", "uppercase", "rgb(139, 149, 165)"}},
        {"body", {"14px", "rgb(230, 234, 240)", "0px"}},
        {"link", {"400", "underline", "rgb(242, 205, 75)", "0px", "none"}},
        {"plain", {"600", "rgb(242, 205, 75)", "rgb(27, 22, 8)", "pointer"}},
        {"quiet", {"600", "rgba(0, 0, 0, 0)", "rgb(52, 62, 77)", "rgb(230, 234, 240)"}},
        {"disabled", {"0.5", "default"}},
        {"hint", {"13px", "rgb(139, 149, 165)", "24px"}},
        {"firstGroup", {"none", "0px"}},
        {"laterGroup", {"solid", "1px", "12px"}},
        {"problem", {"rgb(239, 122, 92)", "24px", true}},
        {"counts", {"rgb(139, 149, 165)", "tabular-nums", "rgb(108, 196, 143)"}},
        {"toggle", {"400", "rgba(0, 0, 0, 0)", true, "solid"}},
        {"bad", {"pre-wrap", "rgb(239, 122, 92)", "rgb(239, 122, 92)", true}},
        {"good", {"normal", "rgb(230, 234, 240)", "rgb(108, 196, 143)"}},
        {"warn", "rgb(224, 176, 79)"},
        {"wide", false},
        {"selectable", {"block", "text"}},
        {"removeOnOneLine", true},
    };
    // Each key is compared on its own, so a failure names the part of the page that differs.
    for (auto& [key, value] : expected.items()) {
        EXPECT_EQ(looks[key], value) << key;
    }
}

TEST_F(PageTest, TheAddressFieldRefusesWhatIsNotAnAddressBeforeTheFormIsSubmitted) {
    // requestSubmit runs the field's validation first, and the submit handler runs only for a
    // valid address. 'orvane.gg' fails because a url field needs a scheme, so only the last text
    // is submitted.
    EXPECT_EQ(js(R"js(
        const form = document.getElementById('server-form');
        const field = document.getElementById('server-url');
        let submitted = 0;
        form.addEventListener('submit', e => { e.preventDefault(); submitted++; });
        const results = [];
        for (const text of ['', 'not an address', 'orvane.gg', 'https://orvane.gg']) {
          field.value = text;
          form.requestSubmit();
          results.push([text, field.checkValidity(), submitted]);
        }
        return results;)js"),
              (json{{"", false, 0},
                    {"not an address", false, 0},
                    {"orvane.gg", false, 0},
                    {"https://orvane.gg", true, 1}}));
}

TEST_F(PageTest, KeepsOneColumnWithoutSidewaysScrollingAtTheLeastWindowSize) {
    window->show();
    GtkWindow* gtk = window->gtk_window();
    // Resizes to the 480 by 480 minimum from the config, then waits until the page is laid out at
    // that width.
    gtk_window_resize(gtk, 480, 480);
    ASSERT_TRUE(desktop::test::pump_until(
        [&] { return js("return document.documentElement.clientWidth;") == json(480); }));
    // All visible sections share one left edge, nothing scrolls sideways, and the first section's
    // width is 480 − 2 × 16 = 448, which leaves a 16-pixel margin on each side.
    EXPECT_EQ(js(R"js(
        const sections = [...document.querySelectorAll('main > section:not([hidden])')];
        const lefts = new Set(sections.map(s => Math.round(s.getBoundingClientRect().left)));
        return [lefts.size, document.documentElement.scrollWidth <= 480,
                Math.round(sections[0].getBoundingClientRect().width)];)js"),
              (json{1, true, 480 - 2 * 16}));
}

TEST_F(PageTest, ThePolicyLetsThePageConnectNowhere) {
    // The bridge doesn't use the network, so no address is open to the page's requests.
    EXPECT_EQ(js(R"js(
        const addresses = ['http://ipc.localhost/', 'ipc://localhost/', 'http://127.0.0.1:9/',
                           '/index.html'];
        const outcomes = [];
        for (const address of addresses) {
          outcomes.push(await fetch(address).then(() => 'fetched', () => 'refused'));
        }
        await new Promise(resolve => setTimeout(resolve, 100));
        const reported = window.__problems.filter(p => p.startsWith('policy: connect-src'));
        return {outcomes, reported: reported.length};)js"),
              (json{{"outcomes", {"refused", "refused", "refused", "refused"}}, {"reported", 4}}));
}

}  // namespace
}  // namespace app::web
