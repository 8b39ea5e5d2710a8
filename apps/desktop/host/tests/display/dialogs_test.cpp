// The two file dialogs, driven the way an author would: the test waits for
// the dialog to open, then chooses or cancels it. Runs under Xvfb.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <gtk/gtk.h>

#include "commands.h"
#include "support/dialog_typing.h"
#include "support/host_testing.h"

namespace folioxen::host {
namespace {

using testing::LocationTyping;
using testing::ScopedEnvironment;
using testing::TempFolder;
using testing::write_text;

class Dialogs : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display (xvfb-run)"; }

    // Once a file dialog is shown: runs `prepare` on it, then sends it
    // `response` until it closes (the dialog holds back an acceptance while
    // it still loads the folder); or, given `typing`, types its path into the
    // dialog. A dialog that never takes the response is cancelled after
    // `response_limit` tries, so the test fails instead of hanging. Ends with
    // the scope.
    class DialogAnswer {
    public:
        DialogAnswer(Dialogs& test, GtkResponseType response,
                     std::function<void(GtkFileChooser*)> prepare = [](GtkFileChooser*) {})
            : test_(test), response_(response), prepare_(std::move(prepare)) {
            source_ = g_timeout_add(100, &DialogAnswer::tick, this);
        }
        DialogAnswer(Dialogs& test, LocationTyping& typing) : test_(test), typing_(&typing) {
            source_ = g_timeout_add(100, &DialogAnswer::tick, this);
        }
        DialogAnswer(const DialogAnswer&) = delete;
        DialogAnswer& operator=(const DialogAnswer&) = delete;
        ~DialogAnswer() { g_source_remove(source_); }

    private:
        static constexpr int response_limit = 100;

        static gboolean tick(gpointer data) {
            auto& answer = *static_cast<DialogAnswer*>(data);
            GList* windows = gtk_window_list_toplevels();
            for (GList* item = windows; item != nullptr; item = item->next) {
                if (!GTK_IS_FILE_CHOOSER_DIALOG(item->data) || !gtk_widget_get_visible(GTK_WIDGET(item->data))) continue;
                answer.test_.title_seen = gtk_window_get_title(GTK_WINDOW(item->data));
                if (answer.typing_ != nullptr) {
                    answer.typing_->step(GTK_DIALOG(item->data));
                } else if (!answer.prepared_) {
                    answer.prepare_(GTK_FILE_CHOOSER(item->data));
                    answer.prepared_ = true;
                } else {
                    const bool giving_up = ++answer.responses_ > response_limit;
                    gtk_dialog_response(GTK_DIALOG(item->data), giving_up ? GTK_RESPONSE_CANCEL : answer.response_);
                }
            }
            g_list_free(windows);
            return G_SOURCE_CONTINUE;
        }

        Dialogs& test_;
        GtkResponseType response_ = GTK_RESPONSE_NONE;
        std::function<void(GtkFileChooser*)> prepare_;
        LocationTyping* typing_ = nullptr;
        bool prepared_ = false;
        int responses_ = 0;
        guint source_ = 0;
    };

    std::string title_seen;
    DialogFolders folders;
};

TEST_F(Dialogs, CancelledDialogsAnswerNothing) {
    {
        DialogAnswer cancel(*this, GTK_RESPONSE_CANCEL);
        EXPECT_EQ(folioxen_pick_project_directory(nullptr, folders), std::nullopt);
    }
    EXPECT_EQ(title_seen, "选择 Folioxen 项目目录");
    {
        DialogAnswer cancel(*this, GTK_RESPONSE_CANCEL);
        EXPECT_EQ(folioxen_pick_source_files(nullptr, folders), std::vector<std::string>{});
    }
    EXPECT_EQ(title_seen, "选择 Folioxen 资料文件");
}

TEST_F(Dialogs, ChosenEntriesAnswerTheirPaths) {
    TempFolder folder;
    std::filesystem::create_directories(folder / "项目");
    write_text(folder / "资料.MD", "# x");

    const std::string project = (folder / "项目").string();
    {
        DialogAnswer choose(*this, GTK_RESPONSE_ACCEPT, [&](GtkFileChooser* chooser) {
            gtk_file_chooser_set_current_folder(chooser, project.c_str());
        });
        EXPECT_EQ(folioxen_pick_project_directory(nullptr, folders), project);
    }

    const std::string source = (folder / "资料.MD").string();
    DialogAnswer choose(*this, GTK_RESPONSE_ACCEPT, [&](GtkFileChooser* chooser) {
        EXPECT_TRUE(gtk_file_chooser_get_select_multiple(chooser));
        GtkFileFilter* filter = gtk_file_chooser_get_filter(chooser);
        EXPECT_STREQ(filter != nullptr ? gtk_file_filter_get_name(filter) : "", "Folioxen资料");
        gtk_file_chooser_set_filename(chooser, source.c_str());
    });
    EXPECT_EQ(folioxen_pick_source_files(nullptr, folders), std::vector<std::string>{source});
}

// The folder dialog opens in the start folder the page names: accepted at
// once, it answers that folder. A start folder that does not exist is
// ignored, and the author's choice is still the answer.
TEST_F(Dialogs, TheFolderDialogOpensInAnExistingStartFolder) {
    TempFolder folder;
    const std::string shelf = (folder / "书架").string();
    std::filesystem::create_directories(shelf);
    {
        DialogAnswer accept(*this, GTK_RESPONSE_ACCEPT);
        EXPECT_EQ(folioxen_pick_project_directory(nullptr, folders, shelf), shelf);
    }
    DialogAnswer choose(*this, GTK_RESPONSE_ACCEPT, [&](GtkFileChooser* chooser) {
        gtk_file_chooser_set_current_folder(chooser, shelf.c_str());
    });
    EXPECT_EQ(folioxen_pick_project_directory(nullptr, folders, (folder / "不存在").string()), shelf);
}

// With no start folder the dialogs open in a real folder, the home one at
// first, so a full path typed into the location entry (Ctrl+L, the path,
// Enter) is the answer; on the "Recent" place the folder dialog never takes
// it.
TEST_F(Dialogs, APathTypedIntoTheLocationEntryIsChosen) {
    TempFolder folder;
    const std::string home = (folder / "家").string();
    std::filesystem::create_directories(home);
    const ScopedEnvironment home_variable("HOME", home);
    const std::string project = (folder / "书架" / "新 书稿").string();
    std::filesystem::create_directories(project);
    const std::string source = (folder / "资料" / "第一份 资料.md").string();
    std::filesystem::create_directories(folder / "资料");
    write_text(source, "# 资料");

    {
        DialogFolders fresh;
        LocationTyping typing(project);
        DialogAnswer answer(*this, typing);
        EXPECT_EQ(folioxen_pick_project_directory(nullptr, fresh), project);
        EXPECT_FALSE(typing.gave_up()) << "the folder dialog never took the typed path";
        EXPECT_EQ(typing.opened_in(), home);
    }
    DialogFolders fresh;
    LocationTyping typing(source);
    DialogAnswer answer(*this, typing);
    EXPECT_EQ(folioxen_pick_source_files(nullptr, fresh), std::vector<std::string>{source});
    EXPECT_FALSE(typing.gave_up()) << "the file dialog never took the typed path";
    EXPECT_EQ(typing.opened_in(), home);
}

// Where the dialogs open without a start folder, choice after choice: home,
// then the last folder chosen in either dialog (for files, the folder holding
// them), home again once that folder is gone. A start folder that exists
// wins; one that does not is passed over. Accepted at once, the folder
// dialog answers the folder it opened in.
TEST_F(Dialogs, WithoutAStartFolderTheDialogsOpenWhereTheLastChoiceWas) {
    TempFolder folder;
    const std::string home = (folder / "家").string();
    const std::string first = (folder / "第一本").string();
    const std::string sources = (folder / "资料夹").string();
    const std::string given = (folder / "指定").string();
    for (const std::string& made : {home, first, sources, given}) std::filesystem::create_directories(made);
    write_text(std::filesystem::path(sources) / "a.md", "# a");
    const ScopedEnvironment home_variable("HOME", home);

    const auto opened_in = [&](const std::optional<std::string>& start_folder = std::nullopt) {
        DialogAnswer accept(*this, GTK_RESPONSE_ACCEPT);
        return folioxen_pick_project_directory(nullptr, folders, start_folder).value_or("(cancelled)");
    };
    EXPECT_EQ(opened_in(), home) << "nothing chosen yet";
    {
        DialogAnswer choose(*this, GTK_RESPONSE_ACCEPT, [&](GtkFileChooser* chooser) {
            gtk_file_chooser_set_current_folder(chooser, first.c_str());
        });
        ASSERT_EQ(folioxen_pick_project_directory(nullptr, folders), first);
    }
    EXPECT_EQ(opened_in(), first) << "after choosing a folder";
    {
        DialogAnswer choose(*this, GTK_RESPONSE_ACCEPT, [&](GtkFileChooser* chooser) {
            gtk_file_chooser_set_filename(chooser, (sources + "/a.md").c_str());
        });
        ASSERT_EQ(folioxen_pick_source_files(nullptr, folders).size(), 1u);
    }
    EXPECT_EQ(opened_in(), sources) << "after choosing a file";
    EXPECT_EQ(opened_in((folder / "不存在").string()), sources) << "a missing start folder is passed over";
    EXPECT_EQ(opened_in(given), given) << "an existing start folder wins";
    std::filesystem::remove_all(given);
    EXPECT_EQ(opened_in(), home) << "the last chosen folder is gone";
}

TEST_F(Dialogs, TheSourceFilterIgnoresAsciiCase) {
    GtkFileFilter* filter = gtk_file_filter_new();
    g_object_ref_sink(filter);
    for (const std::string& pattern : source_file_patterns()) gtk_file_filter_add_pattern(filter, pattern.c_str());
    struct Case {
        const char* name;
        bool admitted;
    };
    const Case cases[] = {
        {"a.docx", true}, {"A.DOCX", true},  {"b.Pdf", true},       {"c.md", true},     {"d.MarkDown", true},
        {"e.TXT", true},  {"f.doc", false},  {"g.txt.bak", false},  {"docx", false},    {"h.mdx", false},
        {"i.markdow", false},
    };
    for (const Case& c : cases) {
        GtkFileFilterInfo info{};
        info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
        info.display_name = c.name;
        EXPECT_EQ(gtk_file_filter_filter(filter, &info) == TRUE, c.admitted) << c.name;
    }
    g_object_unref(filter);
}

}  // namespace
}  // namespace folioxen::host
