#include "platform/accessibility/AXNames.h"

#include <QtCore/QHash>

namespace vorlex::AXNames {
namespace {

struct Entry {
    uint32_t atspi;
    const char* role;
    const char* subrole;
};

// AT-SPI role numbers as at-spi2-core's AtspiRole enumerates them.
constexpr Entry kRoles[] = {
    {1, "AXStaticText", nullptr},     // accelerator label
    {2, "AXWindow", "AXDialog"},      // alert
    {3, "AXImage", nullptr},          // animation
    {5, "AXGroup", nullptr},          // calendar
    {6, "AXGroup", nullptr},          // canvas
    {7, "AXCheckBox", nullptr},       // check box
    {8, "AXMenuItem", nullptr},       // check menu item
    {9, "AXColorWell", nullptr},      // color chooser
    {10, "AXCell", nullptr},          // column header
    {11, "AXComboBox", nullptr},      // combo box
    {12, "AXDateField", nullptr},     // date editor
    {13, "AXImage", nullptr},         // desktop icon
    {14, "AXGroup", nullptr},         // desktop frame
    {15, "AXSlider", nullptr},        // dial
    {16, "AXWindow", "AXDialog"},     // dialog
    {17, "AXGroup", nullptr},         // directory pane
    {18, "AXGroup", nullptr},         // drawing area
    {19, "AXGroup", nullptr},         // file chooser
    {20, "AXGroup", nullptr},         // filler
    {22, "AXGroup", nullptr},         // font chooser
    {23, "AXWindow", nullptr},        // frame
    {24, "AXLayoutArea", nullptr},    // glass pane
    {25, "AXGroup", nullptr},         // html container
    {26, "AXImage", nullptr},         // icon
    {27, "AXImage", nullptr},         // image
    {28, "AXGroup", nullptr},         // internal frame
    {29, "AXStaticText", nullptr},    // label
    {30, "AXLayoutArea", nullptr},    // layered pane
    {31, "AXList", nullptr},          // list
    {32, "AXCell", nullptr},          // list item
    {33, "AXMenu", nullptr},          // menu
    {34, "AXMenuBar", nullptr},       // menu bar
    {35, "AXMenuItem", nullptr},      // menu item
    {36, "AXGroup", nullptr},         // option pane
    {37, "AXRadioButton", "AXTabButton"}, // page tab
    {38, "AXTabGroup", nullptr},      // page tab list
    {39, "AXGroup", nullptr},         // panel
    {40, "AXTextField", "AXSecureTextField"}, // password text
    {41, "AXMenu", nullptr},          // popup menu
    {42, "AXProgressIndicator", nullptr}, // progress bar
    {43, "AXButton", nullptr},        // push button
    {44, "AXRadioButton", nullptr},   // radio button
    {45, "AXMenuItem", nullptr},      // radio menu item
    {46, "AXLayoutArea", nullptr},    // root pane
    {47, "AXCell", nullptr},          // row header
    {48, "AXScrollBar", nullptr},     // scroll bar
    {49, "AXScrollArea", nullptr},    // scroll pane
    {50, "AXSplitter", nullptr},      // separator
    {51, "AXSlider", nullptr},        // slider
    {52, "AXIncrementor", nullptr},   // spin button
    {53, "AXSplitGroup", nullptr},    // split pane
    {54, "AXGroup", nullptr},         // status bar
    {55, "AXTable", nullptr},         // table
    {56, "AXCell", nullptr},          // table cell
    {57, "AXCell", nullptr},          // table column header
    {58, "AXCell", nullptr},          // table row header
    {59, "AXMenuItem", nullptr},      // tear-off menu item
    {60, "AXTextArea", nullptr},      // terminal
    {62, "AXCheckBox", "AXToggle"},   // toggle button
    {63, "AXToolbar", nullptr},       // tool bar
    {64, "AXHelpTag", nullptr},       // tool tip
    {65, "AXOutline", nullptr},       // tree
    {66, "AXOutline", nullptr},       // tree table
    {68, "AXGroup", nullptr},         // viewport
    {69, "AXWindow", nullptr},        // window
    {71, "AXGroup", nullptr},         // header
    {72, "AXGroup", nullptr},         // footer
    {73, "AXGroup", nullptr},         // paragraph
    {74, "AXRuler", nullptr},         // ruler
    {75, "AXApplication", nullptr},   // application
    {76, "AXComboBox", nullptr},      // autocomplete
    {77, "AXTextField", nullptr},     // edit bar
    {78, "AXGroup", nullptr},         // embedded
    {79, "AXTextField", nullptr},     // entry
    {80, "AXImage", nullptr},         // chart
    {81, "AXStaticText", nullptr},    // caption
    {82, "AXGroup", nullptr},         // document frame
    {83, "AXHeading", nullptr},       // heading
    {84, "AXGroup", nullptr},         // page
    {85, "AXGroup", nullptr},         // section
    {87, "AXGroup", nullptr},         // form
    {88, "AXLink", nullptr},          // link
    {89, "AXWindow", nullptr},        // input method window
    {90, "AXRow", nullptr},           // table row
    {91, "AXRow", "AXOutlineRow"},    // tree item
    {92, "AXGroup", nullptr},         // document spreadsheet
    {93, "AXGroup", nullptr},         // document presentation
    {94, "AXTextArea", nullptr},      // document text
    {95, "AXWebArea", nullptr},       // document web
    {96, "AXGroup", nullptr},         // document email
    {97, "AXGroup", nullptr},         // comment
    {98, "AXList", nullptr},          // list box
    {99, "AXGroup", nullptr},         // grouping
    {100, "AXImage", nullptr},        // image map
    {101, "AXGroup", nullptr},        // notification
    {102, "AXGroup", nullptr},        // info bar
    {103, "AXLevelIndicator", nullptr}, // level bar
    {104, "AXGroup", nullptr},        // title bar
    {105, "AXGroup", nullptr},        // block quote
    {106, "AXGroup", nullptr},        // audio
    {107, "AXGroup", nullptr},        // video
    {108, "AXGroup", nullptr},        // definition
    {109, "AXGroup", nullptr},        // article
    {110, "AXGroup", nullptr},        // landmark
    {111, "AXGroup", nullptr},        // log
    {112, "AXGroup", nullptr},        // marquee
    {113, "AXGroup", nullptr},        // math
    {114, "AXLevelIndicator", nullptr}, // rating
    {115, "AXStaticText", nullptr},   // timer
    {116, "AXStaticText", nullptr},   // static
    {121, "AXList", nullptr},         // description list
    {122, "AXStaticText", nullptr},   // description term
    {123, "AXGroup", nullptr},        // description value
    {129, "AXMenuButton", nullptr},   // push button menu
};

constexpr uint32_t kText = 61;

} // namespace

RoleName role(uint32_t atspiRole, uint64_t states)
{
    if (atspiRole == kText)
        return {has(states, State::multiLine) ? QStringLiteral("AXTextArea") : QStringLiteral("AXTextField"), {}};
    static const QHash<uint32_t, RoleName> table = [] {
        QHash<uint32_t, RoleName> names;
        for (const Entry& entry : kRoles)
            names.insert(entry.atspi, {QString::fromLatin1(entry.role),
                                       entry.subrole ? QString::fromLatin1(entry.subrole) : QString()});
        return names;
    }();
    return table.value(atspiRole, {QStringLiteral("AXUnknown"), {}});
}

std::optional<QString> action(const QString& atspiName)
{
    static const QHash<QString, QString> table{
        {QStringLiteral("click"), QStringLiteral("AXPress")},
        {QStringLiteral("press"), QStringLiteral("AXPress")},
        {QStringLiteral("activate"), QStringLiteral("AXPress")},
        {QStringLiteral("toggle"), QStringLiteral("AXPress")},
        {QStringLiteral("jump"), QStringLiteral("AXPress")},
        {QStringLiteral("open"), QStringLiteral("AXOpen")},
        {QStringLiteral("select"), QStringLiteral("AXPick")},
        {QStringLiteral("pick"), QStringLiteral("AXPick")},
        {QStringLiteral("showmenu"), QStringLiteral("AXShowMenu")},
        {QStringLiteral("menu"), QStringLiteral("AXShowMenu")},
        {QStringLiteral("increase"), QStringLiteral("AXIncrement")},
        {QStringLiteral("increment"), QStringLiteral("AXIncrement")},
        {QStringLiteral("decrease"), QStringLiteral("AXDecrement")},
        {QStringLiteral("decrement"), QStringLiteral("AXDecrement")},
    };
    const auto it = table.find(atspiName.trimmed().toLower());
    if (it == table.end())
        return std::nullopt;
    return *it;
}

} // namespace vorlex::AXNames
