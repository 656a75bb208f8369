// The country table (name, two-letter code, dialling code) and the modal
// picker in which the user chooses a country for a phone number.
#pragma once

#include "velourui/VelourDialog.h"
#include "velourui/VelourListView.h"

#include <memory>
#include <string>
#include <vector>

namespace UI {
class CVelourProgress;
}

struct CountryRecord {
    std::wstring name;     // English display name
    std::wstring isoCode;  // two capital letters; names the flag picture
    std::wstring dialCode; // digits after the international prefix "00"
};
using CountryList = std::vector<CountryRecord>;

// The 242 countries and territories in the picker's order.
std::unique_ptr<CountryList> BuildCountryList();

// One tick of a loading bar: the bar climbs by 2 up to its range; true when
// the tick found it at 98 or more, so its timer stops.
bool StepLoadingProgress(UI::CVelourProgress& bar);

inline constexpr int32_t IDV_LIST_ITEM = 200013;
inline constexpr unsigned TIMER_LOADING_PROGRESS = 1;

class CCountryListView : public UI::CVelourListView {
    VELOUR_DECLARE_MESSAGE_MAP()
public:
    explicit CCountryListView(UI::CVelourView* parent = nullptr);
    static UI::CVelourView* Create(UI::CVelourView* parent);
    std::wstring GetClassNameW() const override;

    // One row per record with a code, in list order.
    void FillCountryList(const CountryList& countries);
    void AddCountryRow(const CountryRecord& record);
};

class CCountrySelector : public UI::CVelourDialog {
    VELOUR_DECLARE_MESSAGE_MAP()
public:
    CCountrySelector();
    ~CCountrySelector() override;

    void OnInitDialog() override;
    // The clicked record after DoModal returned 1, else null; valid while
    // the selector lives.
    const CountryRecord* GetSelected() const { return selected_; }
    CCountryListView* GetListView() const { return listView_; }

private:
    struct Loader;
    LRESULT OnTimer(WPARAM id, BOOL& handled);
    LRESULT OnRunCall(WPARAM wParam, LPARAM lParam);
    void OnCountryItemClick(UINT code, WPARAM id, LPARAM source);
    void LoadFinished(std::unique_ptr<CountryList> countries);

    UI::CVelourView* loadingView_ = nullptr;
    UI::CVelourView* listBox_ = nullptr;
    UI::CVelourProgress* progress_ = nullptr;
    const CountryRecord* selected_ = nullptr;
    CCountryListView* listView_ = nullptr;
    std::unique_ptr<CountryList> countries_;
    std::shared_ptr<Loader> loader_;
};
