// Root keys through HWR_AccessRootDataBase.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conformance.h"

namespace {

using namespace conformance;

// The order matters: the item at index i belongs to selector 201 + i of key 8, so "DBS" at index
// 18 is selector 219. Key 18 looks up the same items by their text.
const char* const kItems[23] = {"SSR", "SFA", "RDC", "RST", "TLN", "FEP", "BST", "ECH", "PID", "TRB", "CHD", "CIL",
                                "SPS", "OPT", "LVR", "MID", "HCU", "DJS", "DBS", "DWS", "DOC", "DSC", "CIR"};

// Keys 8, 18, 25 and 35 are left out here because the tests below cover them. With these 33 rows
// they make up the 37 keys of the root range.
TEST(CatalogueRoot, ConstantKeys) {
    CheckAll(Entry::Root, {
        {2, {}, Text("1.50")},          {3, {}, Text("kvsub38.dll")},   {4, {}, I8({1})},
        {5, {}, I8({102})},             {6, {}, I8({103})},             {7, {}, I8({102})},
        {9, {}, I8({0})},               {10, {}, Text("kvssm38.exe")},  {11, {}, Text("kvssh38.hlp")},
        {12, {}, I8({1})},              {13, {}, I8({0})},              {14, {}, I8({11})},
        {15, {}, I8({1})},              {16, {}, Text("kvsmh38.hlp")},  {17, {}, I16({17603})},
        {19, {}, Text("kvsur38.dll")},  {20, {}, Text("kvssr38.dll")},  {21, {}, I8({1})},
        {22, {}, I8({1})},              {23, {}, I8({3, 1})},           {24, {}, Text("kvspi38.dll")},
        {26, {}, Text("kvsss38.smr")},  {27, {}, Text("kvsss38.exe")},  {28, {}, Text("ZA Zidizi Dovodez")},
        {29, {}, Text("kvsin38.ini")},  {30, {}, Text("calmod.dll")},   {31, {}, I8({0})},
        {33, {}, I8({1})},              {34, {}, I8({0})},              {36, {}, I8({1})},
        {37, {}, Text("kvssd38.exe")},  {38, {}, Text("kvspp38.dll")},  {39, {}, Text("kvsfu38.dll")},
    });
    // Keys 1 and 32 lie in the range but are not in the database.
    for (uint32_t key : {1u, 32u, 40u}) EXPECT_EQ(Ask(Entry::Root, key, {}).rc, DB_NO_KEY) << key;
}

// Checks only the lengths of the two names, not their text. Characters take two bytes, so key 25
// must report 2 * (29 + 1) = 60 bytes and key 35 must report 54.
TEST(CatalogueRoot, DisplayNamesHaveTheirLengths) {
    // Port driver (key 25) and print processor (key 35): 29 and 26 characters and the NUL.
    for (auto [key, chars] : {std::pair<uint32_t, uint32_t>{25, 29}, {35, 26}}) {
        const Reply r = Ask(Entry::Root, key, {});
        ASSERT_EQ(r.rc, DB_OK);
        ASSERT_EQ(r.size, 2 * (chars + 1)) << key;
        EXPECT_EQ(r.bytes[2 * chars], 0);
        // Looks at the first byte of each character, so a name that ends early and is padded with
        // zeros would fail.
        for (uint32_t i = 0; i < chars; ++i) EXPECT_NE(r.bytes[2 * i], 0) << key << " char " << i;
    }
    EXPECT_EQ(Ask(Entry::Root, 30, {}).size, 22u);  // "calmod.dll" and its NUL
}

// Pairs a value of parameter 0 for key 8 with the name it must return.
struct DataName {
    int32_t selector;
    std::string name;
};

// The order of this list is part of the expectation, because a test below compares it with the
// stored cases one by one. It is not sorted: 151 follows 327, and 321 follows 406. Sorting it, or
// adding a name in the wrong place, breaks that test even though each lookup still works.
std::vector<DataName> DataNames() {
    std::vector<DataName> d = {
        {1, "KvsUI_CustomPhotoDetect"}, {2, "KvsUI_CustomECPMode"}, {3, "KvsUI_CustomPausePage"},
        {4, "KvsUI_CustomPauseScan"}, {5, "KvsUI_CustomPHAAfter"}, {6, "KvsUI_CustomManualPHA"},
        {7, "KvsUI_CustomCleanAfter"}, {8, "KvsUI_CustomEconomyClean"}, {9, "KvsUI_CustomInkOutDetect"},
        {10, "KvsUI_CustomPreventTrans"}, {11, "KvsUI_CustomEnableSealedPrintMode"},
        {12, "KvsUI_CustomEvenlyPrint"}, {51, "KvsUI_InkDry"}, {101, "KvsSLM_CHDID"},
        {102, "KvsSLM_CartridgeDetectID"}};
    // Produces selectors 201 to 223, from KvsSLM_SSR to KvsSLM_CIR.
    for (int i = 0; i < 23; ++i) d.push_back({201 + i, std::string("KvsSLM_") + kItems[i]});
    const std::vector<DataName> rest = {
        {301, "KvsSLM_DeviceID"}, {302, "KvsSLM_Status"}, {303, "KvsSLM_UserName"},
        {304, "KvsSLM_PaperSource"}, {305, "KvsSLM_JobId"}, {306, "KvsSLM_Page"}, {307, "KvsSLM_Notify"},
        {308, "KvsSLM_ECP"}, {310, "KvsSLM_TimeLastUpdated"}, {311, "KvsSLM_CartridgeJobInfo"},
        {313, "KvsSLM_Version"}, {314, "KvsSLM_LMStatusType"}, {315, "KvsSLM_LMStatusNoofParam"},
        {316, "KvsSLM_LMStatusParam1"}, {317, "KvsSLM_LMStatusParam2"}, {318, "KvsSLM_LMStatusParam3"},
        {319, "KvsSLM_LMStatusParam4"}, {320, "KvsSLM_LMStatusParam5"}, {326, "KvsSLM_LMStatusMagicNumber"},
        {327, "KvsSLM_DisplayDialog"}, {151, "KvsUI_AutoPowerOn"}, {152, "KvsUI_AutoPowerOff"},
        {153, "KvsUI_SilentModeEnable"}, {154, "KvsUI_SilentModeTime"}, {156, "KvsUI_InkAlertEnable"},
        {402, "KvsUI_ManageablePrinter"}, {403, "KvsUI_ShipmentPlace"}, {404, "KvsUI_LanguageDefault"},
        {405, "KvsUI_LanguageCurrent"}, {406, "KvsUI_LanguageSelect"}, {321, "KvsSLM_Bidirection"},
        {322, "KvsSLM_AllowCancel"}, {323, "KvsSLM_WriteError"}, {324, "KvsSLM_DifferentPrinter"},
        {309, "KvsSLM_BSCCStatus"}, {325, "KvsSLM_StatusInfo"}, {501, "KvsPP_Counter"},
        {502, "KvsPP_LMCheck"}, {503, "KvsPP_TurnPage"}, {504, "KvsPP_DupInfo"}};
    d.insert(d.end(), rest.begin(), rest.end());
    return d;
}

TEST(CatalogueRoot, PrinterDataNamesBySelector) {
    const std::vector<DataName> names = DataNames();
    // 15 names, 23 status items and 40 more make 78.
    ASSERT_EQ(names.size(), 78u);
    for (const DataName& d : names) Check(Entry::Root, {8, {{{0, d.selector}}}, Text(d.name)});
    // The refused selectors sit in gaps and just outside runs: 13 follows 12, 200 and 224 enclose
    // the status items, and 155 lies between 154 and 156.
    for (int32_t other : {0, 13, 50, 155, 200, 224, 312, 328, 401, 505, -1})
        Check(Entry::Root, {8, {{{0, other}}}, NotFound()});
    // Selector 154 is the silent-mode window: 21 characters with the NUL.
    EXPECT_EQ(Ask(Entry::Root, 8, {{{0, 154}}}).size, 42u);
}

// Reads the image directly, since the lookups in the test above would give the same answers
// whatever order the cases were stored in.
TEST(CatalogueRoot, PrinterDataSwitchHoldsItsCasesInOrder) {
    const auto& img = prtdep::kDatabaseImage;
    // nodeCount is one past the last node and serves as "not found". If key 8 were missing, the
    // assertion after the loop would stop the test before the nodes are indexed.
    uint32_t root = img.nodeCount;
    for (uint32_t i = 0; i < img.keyCount; ++i)
        if (img.keys[i] == 8) root = img.keyNodes[i];
    ASSERT_LT(root, img.nodeCount);
    const prtdep::RuleNode sw = img.nodes[root];
    ASSERT_EQ(prtdep::NodeTypeOf(sw.descriptor), static_cast<uint32_t>(prtdep::RuleNodeType::NodeSwitch));
    ASSERT_EQ(prtdep::HighOf(sw.value), 0u);
    const std::vector<DataName> names = DataNames();
    // The low half of the value holds the number of cases. It has to match before the loop reads
    // that many nodes.
    ASSERT_EQ(prtdep::LowOf(sw.value), names.size());
    for (uint32_t i = 0; i < names.size(); ++i) {
        // The cases are consecutive nodes that start at the index held in the switch's descriptor.
        // Case 15, for example, is the sixteenth node from there and must compare with 201.
        const prtdep::RuleNode c = img.nodes[prtdep::NodeIndexOf(sw.descriptor) + i];
        EXPECT_EQ(prtdep::NodeTypeOf(c.descriptor), static_cast<uint32_t>(prtdep::RuleNodeType::CaseEqual));
        EXPECT_EQ(c.value, static_cast<uint32_t>(names[i].selector)) << "case " << i;
    }
}

// The match covers the whole string and its case: "dbs", the shorter "DB" and the longer "DBSX"
// find nothing. An empty string is a readable value without a match, so it gives NotFound, unlike
// the missing string below.
TEST(CatalogueRoot, StatusItemNamesByString) {
    for (const char* item : kItems) Check(Entry::Root, {18, {{}, {item}}, Text(std::string("KvsSLM_") + item)});
    for (const char* other : {"dbs", "DB", "DBSX", "", "CL"}) Check(Entry::Root, {18, {{}, {other}}, NotFound()});

    // Without caller strings the string switch cannot read string 0.
    AccessContext none{};
    // One parameter is supplied so that the context lacks nothing but strings, which leaves them
    // as the cause of the error.
    int32_t param = 0;
    none.paramCount = 1;
    none.params = &param;
    uint32_t size = 0;
    EXPECT_EQ(HWR_AccessRootDataBase(18, &none, 0, nullptr, &size), DB_NO_STRING);
}

}  // namespace
