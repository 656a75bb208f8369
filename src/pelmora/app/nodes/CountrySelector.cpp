/*
 * Builds the built-in country table and shows it as a modal list for picking a dialling code.
 * OnInitDialog starts a helper thread that builds the CountryList and hands it back by SendMessage
 * in a DialogCall. LoadFinished then runs on the window thread: it takes ownership, fills the
 * CCountryListView and swaps the loading view for the list. Each row stores the address of its
 * CountryRecord, so countries_ must outlive the rows, and both the destructor and LoadFinished
 * delete rows first. A click on a row records it and ends the dialog with 1. StepLoadingProgress,
 * which the bridge picker also calls, animates the bar while loading.
 */
#include "app/nodes/CountrySelector.h"

#include "app/flow/HelperThreads.h"

#include "app/flow/ClientCore.h"
#include "plat/user.h"

#include "velourui/AutoRun.h"
#include "velourui/VelourFactory.h"
#include "velourui/VelourListItem.h"
#include "velourui/VelourProgress.h"

#include <thread>

// Dialling codes are kept without the blanks that older tables carried after
// some of them, and with the right codes for Uzbekistan, Kazakhstan,
// Kyrgyzstan, Trinidad & Tobago, the Dominican Republic and Saint Martin:
// the code is sent to the service as part of the phone number.
std::unique_ptr<CountryList> BuildCountryList() {
    // Built once on first use, and its order is the row order. Some codes are shared: CA and US
    // are both "001", RU and KZ are both "007", FI and AX are both "00358". So a code does not
    // identify a country, and rows are told apart by their record. Every entry has a non-empty ISO
    // code.
    static const CountryRecord kCountries[] = {
        {L"Canada", L"CA", L"001"},
        {L"United States of America (USA)", L"US", L"001"},
        {L"The Bahamas", L"BS", L"001242"},
        {L"Barbados", L"BB", L"001246"},
        {L"Anguilla", L"AI", L"001264"},
        {L"Antigua & Barbuda", L"AG", L"001268"},
        {L"British Virgin Islands", L"VG", L"001284"},
        {L"United States Virgin Islands", L"VI", L"001340"},
        {L"Cayman Islands", L"KY", L"001345"},
        {L"Bermuda", L"BM", L"001441"},
        {L"Grenada", L"GD", L"001473"},
        {L"Turks & Caicos Islands", L"TC", L"001649"},
        {L"Montserrat", L"MS", L"001664"},
        {L"Mariana Islands", L"MP", L"001670"},
        {L"Guam", L"GU", L"001671"},
        {L"St. Lucia", L"LC", L"001758"},
        {L"Dominica", L"DM", L"001767"},
        {L"St. Vincent & the Grenadines", L"VC", L"001784"},
        {L"Puerto Rico", L"PR", L"001787"},
        {L"United States Minor Outlying Islands", L"UM", L"001808"},
        {L"Trinidad & Tobago", L"TT", L"001868"},
        {L"St. Kitts & Nevis", L"KN", L"001869"},
        {L"Jamaica", L"JM", L"001876"},
        {L"Dominican Republic", L"DO", L"001809"},
        {L"Egypt", L"EG", L"0020"},
        {L"South Sudan", L"SS", L"00211"},
        {L"Western Sahara", L"EH", L"00212"},
        {L"Morocco", L"MA", L"00212"},
        {L"Algeria", L"DZ", L"00213"},
        {L"Tunisia", L"TN", L"00216"},
        {L"Libya", L"LY", L"00218"},
        {L"Gambia", L"GM", L"00220"},
        {L"Senegal", L"SN", L"00221"},
        {L"Mauritania", L"MR", L"00222"},
        {L"Mali", L"ML", L"00223"},
        {L"Guinea", L"GN", L"00224"},
        {L"C\x00F4" L"te d'Ivoire", L"CI", L"00225"},
        {L"Burkina", L"BF", L"00226"},
        {L"Niger", L"NE", L"00227"},
        {L"Togo", L"TG", L"00228"},
        {L"Benin", L"BJ", L"00229"},
        {L"Mauritius", L"MU", L"00230"},
        {L"Liberia", L"LR", L"00231"},
        {L"Sierra Leone", L"SL", L"00232"},
        {L"Ghana", L"GH", L"00233"},
        {L"Uzbekistan", L"UZ", L"00998"},
        {L"Nigeria", L"NG", L"00234"},
        {L"Chad", L"TD", L"00235"},
        {L"Central African Republic", L"CF", L"00236"},
        {L"Cameroon", L"CM", L"00237"},
        {L"Cape Verde", L"CV", L"00238"},
        {L"Sao Tome & Principe", L"ST", L"00239"},
        {L"Equatorial Guinea", L"GQ", L"00240"},
        {L"Gabon", L"GA", L"00241"},
        {L"Republic of the Congo", L"CG", L"00242"},
        {L"Zaire", L"ZR", L"00243"},
        {L"Angola", L"AO", L"00244"},
        {L"Guinea-Bissau", L"GW", L"00245"},
        {L"British Indian Ocean Territory", L"IO", L"00246"},
        {L"Ascension Island", L"AC", L"00247"},
        {L"Seychelles", L"SC", L"00248"},
        {L"Sudan", L"SD", L"00249"},
        {L"Rwanda", L"RW", L"00250"},
        {L"Ethiopia", L"ET", L"00251"},
        {L"Somalia", L"SO", L"00252"},
        {L"Djibouti", L"DJ", L"00253"},
        {L"Kenya", L"KE", L"00254"},
        {L"Tanzania", L"TZ", L"00255"},
        {L"Uganda", L"UG", L"00256"},
        {L"Burundi", L"BI", L"00257"},
        {L"Mozambique", L"MZ", L"00258"},
        {L"Zambia", L"ZM", L"00260"},
        {L"Madagascar", L"MG", L"00261"},
        {L"Reunion", L"RE", L"00262"},
        {L"Mayotte", L"YT", L"00262"},
        {L"Zimbabwe", L"ZW", L"00263"},
        {L"Namibia", L"NA", L"00264"},
        {L"Malawi", L"MW", L"00265"},
        {L"Lesotho", L"LS", L"00266"},
        {L"Botswana", L"BW", L"00267"},
        {L"Swaziland", L"SZ", L"00268"},
        {L"The Comoros", L"KM", L"00269"},
        {L"South Africa", L"ZA", L"0027"},
        {L"St. Helena & Dependencies", L"SH", L"00290"},
        {L"Eritrea", L"ER", L"00291"},
        {L"Aruba", L"AW", L"00297"},
        {L"Faroe Islands", L"FO", L"00298"},
        {L"Greenland", L"GL", L"00299"},
        {L"Greece", L"GR", L"0030"},
        {L"Netherlands", L"NL", L"0031"},
        {L"Belgium", L"BE", L"0032"},
        {L"Kazakhstan", L"KZ", L"007"},
        {L"France", L"FR", L"0033"},
        {L"Kyrgyzstan", L"KG", L"00996"},
        {L"Spain", L"ES", L"0034"},
        {L"Gibraltar", L"GI", L"00350"},
        {L"Portugal", L"PT", L"00351"},
        {L"Luxembourg", L"LU", L"00352"},
        {L"Ireland", L"IE", L"00353"},
        {L"Iceland", L"IS", L"00354"},
        {L"Albania", L"AL", L"00355"},
        {L"Malta", L"MT", L"00356"},
        {L"Cyprus", L"CY", L"00357"},
        {L"Aland Island", L"AX", L"00358"},
        {L"Finland", L"FI", L"00358"},
        {L"Bulgaria", L"BG", L"00359"},
        {L"Hungary", L"HU", L"0036"},
        {L"Lithuania", L"LT", L"00370"},
        {L"Latvia", L"LV", L"00371"},
        {L"Estonia", L"EE", L"00372"},
        {L"Moldova", L"MD", L"00373"},
        {L"Armenia", L"AM", L"00374"},
        {L"Belarus", L"BY", L"00375"},
        {L"Andorra", L"AD", L"00376"},
        {L"Monaco", L"MC", L"00377"},
        {L"San Marino", L"SM", L"00378"},
        {L"Vatican City (The Holy See)", L"VA", L"00379"},
        {L"Ukraine", L"UA", L"00380"},
        {L"Serbia", L"RS", L"00381"},
        {L"Yugoslavia", L"YU", L"00381"},
        {L"Montenegro", L"ME", L"00382"},
        {L"Croatia", L"HR", L"00385"},
        {L"Slovenia", L"SI", L"00386"},
        {L"Bosnia & Herzegovina", L"BA", L"00387"},
        {L"Republic of Macedonia (FYROM)", L"MK", L"00389"},
        {L"Italy", L"IT", L"0039"},
        {L"Romania", L"RO", L"0040"},
        {L"Switzerland", L"CH", L"0041"},
        {L"Czech Republic", L"CZ", L"00420"},
        {L"Slovakia", L"SK", L"00421"},
        {L"Liechtenstein", L"LI", L"00423"},
        {L"Austria", L"AT", L"0043"},
        {L"Great Britain (United Kingdom; England)", L"UK", L"0044"},
        {L"Denmark", L"DK", L"0045"},
        {L"Sweden", L"SE", L"0046"},
        {L"Norway", L"NO", L"0047"},
        {L"Poland", L"PL", L"0048"},
        {L"Germany", L"DE", L"0049"},
        {L"Falkland Islands", L"FK", L"00500"},
        {L"Belize", L"BZ", L"00501"},
        {L"Guatemala", L"GT", L"00502"},
        {L"El Salvador", L"SV", L"00503"},
        {L"Honduras", L"HN", L"00504"},
        {L"Nicaragua", L"NI", L"00505"},
        {L"Costa Rica", L"CR", L"00506"},
        {L"Panama", L"PA", L"00507"},
        {L"Saint-Pierre and Miquelon", L"PM", L"00508"},
        {L"Haiti", L"HT", L"00509"},
        {L"Peru", L"PE", L"0051"},
        {L"Mexico", L"MX", L"0052"},
        {L"Cuba", L"CU", L"0053"},
        {L"Argentina", L"AR", L"0054"},
        {L"Brazil", L"BR", L"0055"},
        {L"Chile", L"CL", L"0056"},
        {L"Colombia", L"CO", L"0057"},
        {L"Venezuela", L"VE", L"0058"},
        {L"Saint Barth\x00E9" L"lemy", L"BL", L"00590"},
        {L"Guadeloupe", L"GP", L"00590"},
        {L"Bolivia", L"BO", L"00591"},
        {L"Guyana", L"GY", L"00592"},
        {L"Ecuador", L"EC", L"00593"},
        {L"French Guiana", L"GF", L"00594"},
        {L"Saint Martin (France)", L"MF", L"00590"},
        {L"Paraguay", L"PY", L"00595"},
        {L"Martinique", L"MQ", L"00596"},
        {L"Suriname", L"SR", L"00597"},
        {L"Uruguay", L"UY", L"00598"},
        {L"Netherlands Antilles", L"AN", L"00599"},
        {L"Caribbean Netherlands", L"BQ", L"00599"},
        {L"Malaysia", L"MY", L"0060"},
        {L"Australia", L"AU", L"0061"},
        {L"Indonesia", L"ID", L"0062"},
        {L"The Philippines", L"PH", L"0063"},
        {L"New Zealand", L"NZ", L"0064"},
        {L"Singapore", L"SG", L"0065"},
        {L"Thailand", L"TH", L"0066"},
        {L"Timor-Leste (East Timor)", L"TL", L"00670"},
        {L"Antarctica", L"AQ", L"00672"},
        {L"Cocos (Keeling) Islands", L"CC", L"006722"},
        {L"Norfolk Island", L"NF", L"006723"},
        {L"Christmas Island", L"CX", L"006724"},
        {L"Brunei", L"BN", L"00673"},
        {L"Nauru", L"NR", L"00674"},
        {L"Papua New Guinea", L"PG", L"00675"},
        {L"Tonga", L"TO", L"00676"},
        {L"Solomon Islands", L"SB", L"00677"},
        {L"Vanuatu", L"VU", L"00678"},
        {L"Fiji", L"FJ", L"00679"},
        {L"Palau", L"PW", L"00680"},
        {L"Wallis and Futuna", L"WF", L"00681"},
        {L"Cook Islands", L"CK", L"00682"},
        {L"Niue", L"NU", L"00683"},
        {L"American Samoa", L"AS", L"00684"},
        {L"Western Samoa", L"WS", L"00685"},
        {L"Kiribati", L"KI", L"00686"},
        {L"New Caledonia", L"NC", L"00687"},
        {L"Tuvalu", L"TV", L"00688"},
        {L"French Polynesia", L"PF", L"00689"},
        {L"French Southern Territories", L"TF", L"00689"},
        {L"Tokelau", L"TK", L"00690"},
        {L"Federated States of Micronesia", L"FM", L"00691"},
        {L"Marshall islands", L"MH", L"00692"},
        {L"Russian Federation", L"RU", L"007"},
        {L"Japan", L"JP", L"0081"},
        {L"South Korea", L"KR", L"0082"},
        {L"Vietnam", L"VN", L"0084"},
        {L"North Korea", L"KP", L"00850"},
        {L"Hong Kong", L"HK", L"00852"},
        {L"Macao", L"MO", L"00853"},
        {L"Cambodia", L"KH", L"00855"},
        {L"Laos", L"LA", L"00856"},
        {L"China", L"CN", L"0086"},
        {L"Bangladesh", L"BD", L"00880"},
        {L"Taiwan", L"TW", L"00886"},
        {L"Turkey", L"TR", L"0090"},
        {L"India", L"IN", L"0091"},
        {L"Pakistan", L"PK", L"0092"},
        {L"Afghanistan", L"AF", L"0093"},
        {L"Sri Lanka", L"LK", L"0094"},
        {L"Myanmar (Burma)", L"MM", L"0095"},
        {L"Maldives", L"MV", L"00960"},
        {L"Lebanon", L"LB", L"00961"},
        {L"Jordan", L"JO", L"00962"},
        {L"Syria", L"SY", L"00963"},
        {L"Iraq", L"IQ", L"00964"},
        {L"Kuwait", L"KW", L"00965"},
        {L"Saudi Arabia", L"SA", L"00966"},
        {L"Yemen", L"YE", L"00967"},
        {L"Oman", L"OM", L"00968"},
        {L"Palestinian territories", L"PS", L"00970"},
        {L"United Arab Emirates", L"AE", L"00971"},
        {L"Israel", L"IL", L"00972"},
        {L"Bahrain", L"BH", L"00973"},
        {L"Qatar", L"QA", L"00974"},
        {L"Bhutan", L"BT", L"00975"},
        {L"Mongolia", L"MN", L"00976"},
        {L"Nepal", L"NP", L"00977"},
        {L"Iran", L"IR", L"0098"},
        {L"Tajikistan", L"TJ", L"00992"},
        {L"Turkmenistan", L"TM", L"00993"},
        {L"Azerbaijan", L"AZ", L"00994"},
        {L"Georgia", L"GE", L"00995"},
    };
    // Each call returns a fresh copy owned by the caller; rows built from it point into this copy,
    // not into the static table.
    return std::make_unique<CountryList>(std::begin(kCountries), std::end(kCountries));
}

// Steps the bar by 2, up to its range, and returns true once it already stood at 98 or more.
// Starting from 0 on a 100 ms timer, the bar reads 98 after 49 ticks. The 50th tick sees 98, moves
// the bar to 100 if the range allows, and returns true, about 5 seconds in.
bool StepLoadingProgress(UI::CVelourProgress& bar) {
    // The test uses the position before this step.
    const bool stop = bar.GetPos() >= 98;
    // The min keeps the position from passing GetRange.
    bar.SetPos(std::min<uint64_t>(bar.GetPos() + 2, bar.GetRange()));
    bar.RedrawView(TRUE);
    return stop;
}

namespace {

// Maps the class name used in layout XML to Create, so a layout naming CCountryListView builds
// this class. s_register is a namespace-scope object, built during static initialisation with
// Register as its argument.
void Register() { UI::CVelourFactory::GetInstance()->Register("CCountryListView", &CCountryListView::Create); }
const UI::CAutoRun s_register(&Register);

// Child ids in CountrySelector.xml and CountryListItem.xml. They sit in this file's own anonymous
// namespace, so equal values in the bridge picker do not clash.
constexpr int32_t IDV_LOADING = 200000, IDV_PROGRESS = 200001, IDV_LIST_BOX = 300000, IDV_COUNTRY_LIST = 300001;
constexpr int32_t IDV_FLAG = 100002, IDV_DIAL_CODE = 100003, IDV_NAME = 100004;

// Here it is always sent, never posted, so the item sits on the worker's stack and OnRunCall never
// frees it.
struct DialogCall {
    std::function<void()> call;
};

}  // namespace

// ---- CCountryListView ----

VELOUR_BEGIN_MESSAGE_MAP(CCountryListView, UI::CVelourListView)
VELOUR_END_MESSAGE_MAP()

CCountryListView::CCountryListView(UI::CVelourView* parent) : UI::CVelourListView(parent) {}

// The creator function that Register hands to the factory.
UI::CVelourView* CCountryListView::Create(UI::CVelourView* parent) { return new CCountryListView(parent); }

// Matches the name Register uses.
std::wstring CCountryListView::GetClassNameW() const { return L"CCountryListView"; }

// Records with an empty ISO code are skipped. The scroll info is reset after all rows are added so
// that the scroll range covers them.
void CCountryListView::FillCountryList(const CountryList& countries) {
    for (const CountryRecord& record : countries)
        if (!record.isoCode.empty()) AddCountryRow(record);
    ResetScrollInfo();
    RedrawView(TRUE);
}

void CCountryListView::AddCountryRow(const CountryRecord& record) {
    auto* row = new UI::CVelourListItem(this);
    // Every row shares IDV_LIST_ITEM, which routes its click to OnCountryItemClick; the record is
    // found from the row's attribute, not from the id.
    row->SetId(IDV_LIST_ITEM);
    row->SetLayoutHeight(40);
    row->SetImage(L"ListItem.png");
    row->SetLayout(L"CountryListItem.xml");
    // A child the row layout lacks is left out.
    if (row->GetChildById(IDV_FLAG))
        row->SetChildImage(IDV_FLAG, record.isoCode.empty() ? L"flag\\ALL.png" : FlagImage(record.isoCode));
    if (row->GetChildById(IDV_DIAL_CODE)) row->SetChildText(IDV_DIAL_CODE, record.dialCode);
    if (row->GetChildById(IDV_NAME)) row->SetChildText(IDV_NAME, record.name);
    // Stores the record's address, so the record must stay alive as long as the row;
    // OnCountryItemClick casts it back.
    row->SetAttribute(reinterpret_cast<intptr_t>(&record));
}

// ---- CCountrySelector ----

// The loader hands its list over through the dialog's window; once the
// window is gone the list is dropped with the loader's state.
struct CCountrySelector::Loader {
    // Filled by the worker and emptied by LoadFinished, which moves the list out.
    std::unique_ptr<CountryList> countries;
};

VELOUR_BEGIN_MESSAGE_MAP(CCountrySelector, UI::CVelourDialog)
    messageMap.AddHandle(WM_TIMER, &CCountrySelector::OnTimer);
    messageMap.AddHandle(WM_CLIENT_RUN_CALL, &CCountrySelector::OnRunCall);
    messageMap.AddCommandHandle(IDV_LIST_ITEM, &CCountrySelector::OnCountryItemClick);
VELOUR_END_MESSAGE_MAP()

CCountrySelector::CCountrySelector() : UI::CVelourDialog(L"CountrySelector.xml") {}

CCountrySelector::~CCountrySelector() {
    // Rows refer to the records: they go before the list.
    if (listView_ && UI::CVelourView::IsLiveView(listView_)) listView_->DeleteAllChild();
}

// The worker is started only after the children are found, because LoadFinished uses them.
void CCountrySelector::OnInitDialog() {
    UI::CVelourDialog::OnInitDialog();
    loadingView_ = GetChildById(IDV_LOADING);
    listBox_ = GetChildById(IDV_LIST_BOX);
    // The cast gives null if the layout's child is not a CCountryListView; LoadFinished then drops
    // the list it receives.
    listView_ = dynamic_cast<CCountryListView*>(GetChildById(IDV_COUNTRY_LIST));
    progress_ = dynamic_cast<UI::CVelourProgress*>(GetChildById(IDV_PROGRESS));
    if (progress_) progress_->SetPos(0);
    // Steps the bar every 100 ms while the list is built.
    SetTimer(TIMER_LOADING_PROGRESS, 100, nullptr);
    loader_ = std::make_shared<Loader>();
    // The lambda holds its own shared_ptr to the loader, so the state lives until the worker ends,
    // even after loader_ is reset.
    HelperThreads::Program().Start([loader = loader_, hwnd = GetHWND(), this] {
        loader->countries = BuildCountryList();
        // SendMessage blocks the worker until LoadFinished has run on the window thread, so the
        // stack item and the loader outlive the call.
        DialogCall item{[this, loader] { LoadFinished(std::move(loader->countries)); }};
        ::SendMessage(hwnd, WM_CLIENT_RUN_CALL, 0, reinterpret_cast<LPARAM>(&item));
    });
}

LRESULT CCountrySelector::OnRunCall(WPARAM, LPARAM lParam) {
    // No ownership flag is read: every item here is on the sender's stack. A null LPARAM is
    // ignored.
    if (auto* item = reinterpret_cast<DialogCall*>(lParam)) item->call();
    return 1;
}

void CCountrySelector::LoadFinished(std::unique_ptr<CountryList> countries) {
    if (listView_) {
        // Old rows are deleted before countries_ is replaced, so no row points into a freed list.
        listView_->DeleteAllChild();
        countries_ = std::move(countries);
        // A null list leaves the list view empty; with no list view at all, the incoming list is
        // destroyed when this returns.
        if (countries_) listView_->FillCountryList(*countries_);
    }
    SetThemeHeight(30);
    KillTimer(TIMER_LOADING_PROGRESS);
    // The loading view and list box swap whether or not a list arrived.
    if (loadingView_) loadingView_->SetVisible(FALSE);
    if (listBox_) listBox_->SetVisible(TRUE);
    // Drops the dialog's reference; the worker's copy goes when its lambda returns.
    loader_.reset();
    RedrawView(TRUE);
}

LRESULT CCountrySelector::OnTimer(WPARAM id, BOOL& handled) {
    if (id != TIMER_LOADING_PROGRESS) {
        handled = FALSE;
        return 0;
    }
    // The timer stops when the bar reports it is done, and stops at once when there is no bar.
    if (progress_ && StepLoadingProgress(*progress_)) KillTimer(TIMER_LOADING_PROGRESS);
    if (!progress_) KillTimer(TIMER_LOADING_PROGRESS);
    return 0;
}

void CCountrySelector::OnCountryItemClick(UINT, WPARAM id, LPARAM source) {
    auto* row = reinterpret_cast<UI::CVelourView*>(source);
    // The row pointer is taken raw from LPARAM, and IsLiveView rejects one that is not a live
    // view.
    if (id != IDV_LIST_ITEM || row == nullptr || !UI::CVelourView::IsLiveView(row)) return;
    // The attribute holds the record address set in AddCountryRow. The record lives in countries_,
    // so GetSelected stays valid while the dialog object does.
    selected_ = reinterpret_cast<const CountryRecord*>(row->GetAttribute());
    // DoModal returns 1, which RunCountrySelector needs together with a non-null selection.
    EndDialog(1);
}
