// A dialog provider for tests: each dialog takes the next scripted answer of
// its kind (none left: cancelled) and every request is kept for inspection.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "plat/shell.h"

namespace plat {

class ScriptedDialogProvider : public DialogProvider {
public:
    template <class Request, class Answer>
    using Script = std::deque<std::function<std::optional<Answer>(const Request&)>>;

    Script<OpenFileDialogRequest, std::vector<std::wstring>> openAnswers;
    Script<SaveFileDialogRequest, SaveFileDialogResult> saveAnswers;
    Script<FolderDialogRequest, std::wstring> folderAnswers;
    Script<ColorDialogRequest, COLORREF> colorAnswers;

    std::vector<OpenFileDialogRequest> openRequests;
    std::vector<SaveFileDialogRequest> saveRequests;
    std::vector<FolderDialogRequest> folderRequests;
    std::vector<ColorDialogRequest> colorRequests;

    // What a user does in a save dialog: picks the filters in turn (the
    // dialog's filter hook rewrites the name each time), then types a name
    // unless none is given, then confirms.
    static SaveFileDialogResult UserSaves(const SaveFileDialogRequest& request, const std::vector<size_t>& filterPicks,
                                          const std::optional<std::wstring>& typedName = std::nullopt) {
        SaveFileDialogResult result;
        std::wstring name = request.fileName;
        result.filter = request.filter;
        for (size_t pick : filterPicks) {
            result.filter = pick;
            if (request.onFilterChange) name = request.onFilterChange(pick, name);
        }
        if (typedName) name = *typedName;
        result.path = request.folder.empty() ? name : request.folder + L"/" + name;
        return result;
    }

    std::optional<std::vector<std::wstring>> OpenFiles(const OpenFileDialogRequest& r) override {
        return Next(openAnswers, openRequests, r);
    }
    std::optional<SaveFileDialogResult> SaveFile(const SaveFileDialogRequest& r) override {
        return Next(saveAnswers, saveRequests, r);
    }
    std::optional<std::wstring> BrowseFolder(const FolderDialogRequest& r) override {
        return Next(folderAnswers, folderRequests, r);
    }
    std::optional<COLORREF> ChooseColor(const ColorDialogRequest& r) override {
        return Next(colorAnswers, colorRequests, r);
    }

private:
    template <class Request, class Answer>
    static std::optional<Answer> Next(Script<Request, Answer>& script, std::vector<Request>& seen, const Request& r) {
        seen.push_back(r);
        if (script.empty()) return std::nullopt;
        auto answer = std::move(script.front());
        script.pop_front();
        return answer ? answer(r) : std::nullopt;
    }
};

}  // namespace plat
