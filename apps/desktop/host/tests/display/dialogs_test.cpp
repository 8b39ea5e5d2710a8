// The two file dialogs, driven the way an author would: the test waits for
// the dialog to open, then chooses or cancels it. Runs under Xvfb.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <gtk/gtk.h>

#include "commands.h"
#include "support/host_testing.h"

namespace folioxen::host {
namespace {

using testing::TempFolder;
using testing::write_text;

class Dialogs : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display (xvfb-run)"; }

    // Once a file dialog is shown: runs `prepare` on it, then sends it
    // `response` until it closes (the dialog holds back an acceptance while
    // it still loads the folder). Ends with the scope.
    class DialogAnswer {
    public:
        DialogAnswer(Dialogs& test, GtkResponseType response,
                     std::function<void(GtkFileChooser*)> prepare = [](GtkFileChooser*) {})
            : test_(test), response_(response), prepare_(std::move(prepare)) {
            source_ = g_timeout_add(100, &DialogAnswer::tick, this);
        }
        DialogAnswer(const DialogAnswer&) = delete;
        DialogAnswer& operator=(const DialogAnswer&) = delete;
        ~DialogAnswer() { g_source_remove(source_); }

    private:
        static gboolean tick(gpointer data) {
            auto& answer = *static_cast<DialogAnswer*>(data);
            GList* windows = gtk_window_list_toplevels();
            for (GList* item = windows; item != nullptr; item = item->next) {
                if (!GTK_IS_FILE_CHOOSER_DIALOG(item->data) || !gtk_widget_get_visible(GTK_WIDGET(item->data))) continue;
                if (!answer.prepared_) {
                    answer.test_.title_seen = gtk_window_get_title(GTK_WINDOW(item->data));
                    answer.prepare_(GTK_FILE_CHOOSER(item->data));
                    answer.prepared_ = true;
                } else {
                    gtk_dialog_response(GTK_DIALOG(item->data), answer.response_);
                }
            }
            g_list_free(windows);
            return G_SOURCE_CONTINUE;
        }

        Dialogs& test_;
        GtkResponseType response_;
        std::function<void(GtkFileChooser*)> prepare_;
        bool prepared_ = false;
        guint source_ = 0;
    };

    std::string title_seen;
};

TEST_F(Dialogs, CancelledDialogsAnswerNothing) {
    {
        DialogAnswer cancel(*this, GTK_RESPONSE_CANCEL);
        EXPECT_EQ(folioxen_pick_project_directory(nullptr), std::nullopt);
    }
    EXPECT_EQ(title_seen, "选择 Folioxen 项目目录");
    {
        DialogAnswer cancel(*this, GTK_RESPONSE_CANCEL);
        EXPECT_EQ(folioxen_pick_source_files(nullptr), std::vector<std::string>{});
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
        EXPECT_EQ(folioxen_pick_project_directory(nullptr), project);
    }

    const std::string source = (folder / "资料.MD").string();
    DialogAnswer choose(*this, GTK_RESPONSE_ACCEPT, [&](GtkFileChooser* chooser) {
        EXPECT_TRUE(gtk_file_chooser_get_select_multiple(chooser));
        GtkFileFilter* filter = gtk_file_chooser_get_filter(chooser);
        EXPECT_STREQ(filter != nullptr ? gtk_file_filter_get_name(filter) : "", "Folioxen资料");
        gtk_file_chooser_set_filename(chooser, source.c_str());
    });
    EXPECT_EQ(folioxen_pick_source_files(nullptr), std::vector<std::string>{source});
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
        EXPECT_EQ(folioxen_pick_project_directory(nullptr, shelf), shelf);
    }
    DialogAnswer choose(*this, GTK_RESPONSE_ACCEPT, [&](GtkFileChooser* chooser) {
        gtk_file_chooser_set_current_folder(chooser, shelf.c_str());
    });
    EXPECT_EQ(folioxen_pick_project_directory(nullptr, (folder / "不存在").string()), shelf);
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
