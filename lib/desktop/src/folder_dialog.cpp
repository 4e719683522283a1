/*
 * Asks the user to choose a folder through GTK's native chooser and answers later. choose_folder
 * opens a modal dialog at the home folder and gives the response signal a heap Pending that owns
 * the dialog and the answer. on_response turns an accepted path into a JSON string, answers null
 * on a cancel or a missing filename, and frees both before answering.
 */
#include "window_state.h"

namespace desktop {
namespace {

struct Pending {
    GtkFileChooserNative* dialog;
    Answer answer;
};

void on_response(GtkNativeDialog*, gint response, gpointer data) {
    auto* pending = static_cast<Pending*>(data);
    CommandResult chosen = nullptr;
    if (response == GTK_RESPONSE_ACCEPT) {
        if (char* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(pending->dialog))) {
            chosen = chosen_folder(path);
            g_free(path);
        }
    }
    // Moved out first, so that the answer can still be called once the Pending that held it is
    // deleted.
    Answer answer = std::move(pending->answer);
    g_object_unref(pending->dialog);
    delete pending;
    answer(std::move(chosen));
}

}  // namespace

CommandResult chosen_folder(const char* filename) {
    if (!g_utf8_validate(filename, -1, nullptr)) {
        return std::unexpected(std::string(kFolderNameNotUtf8));
    }
    return nlohmann::json(filename);
}

void choose_folder(GtkWindow* parent, const std::string& title, Answer answer) {
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Select", "_Cancel");
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    // Without a folder GTK opens at "Recent", which lists files, not folders.
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), g_get_home_dir());
    auto* pending = new Pending{dialog, std::move(answer)};
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace desktop
