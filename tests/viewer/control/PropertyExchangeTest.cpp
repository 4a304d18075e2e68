/*
 * Checks how text properties from a host's bag become the control's host name and ports and the
 * state its module shares. Small tests cover port parsing and property names; the others build a
 * bag with StationParams, load it into a control and read back both the control and
 * m_module.State(). The version property decides whether a load takes anything at all. As the
 * state belongs to the module, it outlasts a single control, and tests that need it untouched must
 * start with a new module.
 */
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <string>
#include <vector>

#include "ControlFixture.h"
#include "viewer/control/PropertyExchange.h"
#include "viewer/registry/TextPropertyBag.h"

namespace vyra::viewer::testing {
namespace {

using namespace com;
using Properties = std::vector<TextPropertyBag::Property>;

// Leading white space and one sign are skipped, then digits are read up to the first other
// character. Thus "12 34" gives 12, "0x10" stops at the x and gives 0, and text without leading
// digits gives 0. Values beyond int are clamped to its limits rather than wrapped.
TEST(PropertyExchangeTest, PortConversion) {
    const struct {
        const char* text;
        int port;
    } cases[] = {
        {"2269", 2269},
        {"  2270", 2270},
        {"\t\n 7", 7},
        {"+12", 12},
        {"-5", -5},
        {"2271abc", 2271},
        {"12 34", 12},
        {"abc", 0},
        {"", 0},
        {"-", 0},
        {" +x1", 0},
        {"0x10", 0},
        {"99999999999", INT_MAX},
        {"-99999999999", INT_MIN},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ConvertPortText(c.text), c.port) << '"' << c.text << '"';
    }
}

// Cameras count from 1 and are padded to two digits, so 9 gives 09 and 16 stays as it is.
TEST(PropertyExchangeTest, VideoPortNames) {
    EXPECT_EQ(VideoPortPropertyName(1), "ServerVideoPort01");
    EXPECT_EQ(VideoPortPropertyName(9), "ServerVideoPort09");
    EXPECT_EQ(VideoPortPropertyName(16), "ServerVideoPort16");
}

// The PARAMs of the station's page for these values.
Properties StationParams(const std::string& host, const std::string& controlPort, int cameras) {
    Properties params = {{"ServerHostname", host},
                         {"ServerControlPort", controlPort},
                         {"ServerVideoPortCount", "16"}};
    // Camera 1 gets port 2271 and camera 16 gets 2286, so a mix-up of cameras shows in the value.
    // With fewer cameras the later names are left out, though the count property still says 16.
    for (int camera = 1; camera <= cameras; ++camera) {
        params.emplace_back(VideoPortPropertyName(camera), std::to_string(2270 + camera));
    }
    return params;
}

// Loads the bag into a new control of the module.
ComPtr<IUnknown> LoadControl(CVyraClientModule& module, Properties properties) {
    ComPtr<IUnknown> control = CreateControlIn(module);
    ComPtr<IPersistPropertyBag> persist;
    EXPECT_EQ(control.As(IID_IPersistPropertyBag, persist), S_OK);
    // The bag ends with this function, so callers see only what the control and the module have
    // kept.
    TextPropertyBag bag(std::move(properties));
    EXPECT_EQ(persist->Load(&bag), S_OK);
    return control;
}

class LoadTest : public ControlTest {
protected:
    // The new control is loaded before the assignment releases the previous one; both work on the
    // same module state.
    void Load(Properties properties) { m_control = LoadControl(m_module, std::move(properties)); }
    CVyraClientCtrl& Loaded() const { return Control(m_control); }

    // A member of the derived class, it is released before the ControlTest destructor checks that
    // the module can unload.
    ComPtr<IUnknown> m_control;
};

TEST_F(LoadTest, StationPageGivesHostAndEveryPort) {
    Load(StationParams("192.0.2.7", "2269", 16));
    EXPECT_EQ(Loaded().HostName(), "192.0.2.7");
    for (int camera = 1; camera <= kCameraCount; ++camera) {
        EXPECT_EQ(Loaded().VideoPorts()[camera - 1], 2270 + camera) << camera;
    }
    EXPECT_TRUE(m_module.State().IsInitialised());
    EXPECT_EQ(m_module.State().HostName(), "192.0.2.7");
    EXPECT_EQ(m_module.State().ControlPort(), 2269);
}

TEST_F(LoadTest, MissingPropertiesAreEmptyAndPortZero) {
    Load(StationParams("station", "2269x", 4));
    EXPECT_EQ(m_module.State().ControlPort(), 2269);
    const std::array<int, kCameraCount> ports = Loaded().VideoPorts();
    EXPECT_EQ(ports[3], 2274);
    for (int camera = 5; camera <= kCameraCount; ++camera) {
        EXPECT_EQ(ports[camera - 1], 0) << camera;
    }

    // Same module, new control: an empty bag must overwrite the host name and port that the first
    // load left in the shared state.
    Load({});
    EXPECT_EQ(Loaded().HostName(), "");
    EXPECT_EQ(Loaded().VideoPorts(), (std::array<int, kCameraCount>{}));
    EXPECT_TRUE(m_module.State().IsInitialised());
    EXPECT_EQ(m_module.State().HostName(), "");
    EXPECT_EQ(m_module.State().ControlPort(), 0);
}

// Versions are compared as numbers, so "1" and "1.00" equal 1.0, but a trailing blank, other text
// or an empty value refuses the load. Refusal is silent: Load still returns S_OK, as LoadControl
// expects, and host, ports and state stay untouched.
TEST(VersionTest, VersionDecidesWhetherAnythingIsTaken) {
    const struct {
        const char* version;
        bool taken;
    } cases[] = {{"1.0", true},  {"1", true}, {"1.00", true},  {"2.0", false}, {"1.1", false},
                 {"0.9", false}, {"", false}, {"1.0 ", false}, {"x", false},   {"65536", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        // Each case needs its own module, or the state initialised by an accepted version would
        // still be there for a refused one.
        CVyraClientModule module;
        Properties params = StationParams("station", "2269", 16);
        params.emplace_back("_Version", c.version);
        const ComPtr<IUnknown> control = LoadControl(module, params);
        EXPECT_EQ(ControlOf(control).HostName(), c.taken ? "station" : "");
        EXPECT_EQ(ControlOf(control).VideoPorts()[0], c.taken ? 2271 : 0);
        EXPECT_EQ(module.State().IsInitialised(), c.taken);
    }
}

TEST_F(LoadTest, OtherVersionKeepsWhatAnEarlierLoadTook) {
    Load(StationParams("first", "2269", 16));
    ComPtr<IPersistPropertyBag> persist;
    ASSERT_EQ(m_control.As(IID_IPersistPropertyBag, persist), S_OK);
    Properties later = StationParams("second", "3000", 16);
    // The different case is deliberate: the version must be found under this spelling too, or the
    // second load would replace "first".
    later.emplace_back("_VERSION", "2.0");
    TextPropertyBag bag(later);
    ASSERT_EQ(persist->Load(&bag), S_OK);
    EXPECT_EQ(Loaded().HostName(), "first");
    EXPECT_EQ(m_module.State().HostName(), "first");
    EXPECT_EQ(m_module.State().ControlPort(), 2269);
}

TEST_F(LoadTest, NewControlInitialisesTheSharedStateEmpty) {
    m_control = CreateControl();
    ComPtr<IPersistStreamInit> persist;
    ASSERT_EQ(m_control.As(IID_IPersistStreamInit, persist), S_OK);
    // Making a control does not initialise the shared state; InitNew does, and leaves the host
    // name empty.
    EXPECT_FALSE(m_module.State().IsInitialised());
    EXPECT_EQ(persist->InitNew(), S_OK);
    EXPECT_TRUE(m_module.State().IsInitialised());
    EXPECT_EQ(m_module.State().HostName(), "");

    ComPtr<IPersistPropertyBag> bagPersist;
    ASSERT_EQ(m_control.As(IID_IPersistPropertyBag, bagPersist), S_OK);
    EXPECT_EQ(bagPersist->Load(nullptr), E_POINTER);
    GUID classId;
    EXPECT_EQ(bagPersist->GetClassID(classId), S_OK);
    EXPECT_EQ(FormatGuid(classId), "{DF46477C-1404-11D0-8F00-00AA00BBF119}");
}

}  // namespace
}  // namespace vyra::viewer::testing
