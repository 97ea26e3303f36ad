#include <gtest/gtest.h>

#include "app/components/free_selection_state.h"
#include "app/components/phone/phone_countries.h"
#include "app/i18n/translator.h"
#include "app/look_and_feel_fixture.h"
#include "app/pages/basic_information/basic_information_logic.h"
#include "app/pages/email_auth/email_address_rules.h"
#include "app/pages/email_auth/email_auth_logic.h"
#include "app/pages/landing/landing_logic.h"
#include "app/pages/phone_auth/phone_auth_logic.h"
#include "app/pages/phone_auth/phone_code_request.h"
#include "app/pages/register/register_logic.h"
#include "app/pages/verification_code/verification_code_logic.h"
#include "app/services/guest_signup_prefill_service.h"
#include "engine/error.h"
#include "engine/plugin_registry.h"
#include "platform/keystore/secure_store.h"
#include "platform/store/value.h"
#include "support/tasks.h"

namespace mrv {
namespace {

using platform::store::ArrayValue;
using platform::store::MapValue;
using platform::store::Value;

TEST(EmailAddressRules, TheFullRuleJudgesTheValueAsTypedAndTheReadyRuleIsStricterAboutTheEnd) {
  const struct {
    const char* value;
    bool full;
    bool ready;
  } cases[] = {
      {"ann@example.com", true, true},
      {"ann.lee-x@mail.example.org", true, true},
      {"ann@example.museum", true, false},  // five letters after the last dot
      {" ann@example.com ", false, true},   // the ready rule trims, the field does not
      {"ann@example", false, false},
      {"ann@@example.com", false, false},
      {"\"ann lee\"@example.com", true, false},
      {"ann@[10.0.0.1]", true, false},
      {"ann@example.c", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    const QString value = QString::fromUtf8(c.value);
    EXPECT_EQ(isFullEmailAddress(value), c.full) << c.value;
    EXPECT_EQ(looksLikeReadyEmail(value), c.ready) << c.value;
  }
}

TEST(EmailAddressRules, TheTwoPagesCountPasswordsDifferently) {
  const struct {
    const char* password;
    bool signInPasses;
    bool registerPasses;
  } cases[] = {
      {"secret", true, true},
      {"      ", true, false},   // six spaces
      {" abcde ", true, false},  // five characters once trimmed
      {"abcde", false, false},
  };
  for (const auto& c : cases) {
    const QString password = QString::fromUtf8(c.password);
    EXPECT_EQ(EmailAuthLogic::passwordFieldError(password).isEmpty(), c.signInPasses) << c.password;
    EXPECT_EQ(RegisterLogic::passwordFieldError(password).isEmpty(), c.registerPasses)
        << c.password;
  }
}

TEST(EmailAddressRules, ContinueLooksReadyOnlyForATrimmedPasswordOfSixAndAReadyAddress) {
  EmailAuthLogic logic;
  logic.setEmail(QStringLiteral("ann@example.com"));
  logic.setPassword(QStringLiteral("      "));
  EXPECT_FALSE(logic.formReady());
  logic.setPassword(QStringLiteral("secret"));
  EXPECT_TRUE(logic.formReady());
  logic.setEmail(QStringLiteral("ann@example.museum"));
  EXPECT_FALSE(logic.formReady());
}

TEST(SignInErrorTexts, EachPageShowsItsTableAndFallsBackAsItsPartSays) {
  const auto error = [](const char* code, const char* message = "") {
    return Error(QString::fromLatin1(code), QString::fromUtf8(message));
  };
  const struct {
    const char* page;
    std::function<QString(const Error&)> text;
    Error error;
    QString expected;
  } cases[] = {
      {"email", EmailAuthLogic::errorText, error("wrong-password", "x"),
       tr(QStringLiteral("wrongPassword"))},
      {"email", EmailAuthLogic::errorText, error("invalid-credential"),
       tr(QStringLiteral("wrongPassword"))},
      {"email", EmailAuthLogic::errorText, error("user-not-found"),
       tr(QStringLiteral("userNotExists"))},
      {"email", EmailAuthLogic::errorText, error("user-disabled"),
       tr(QStringLiteral("accountDisabled"))},
      {"email", EmailAuthLogic::errorText, error("invalid-email"),
       tr(QStringLiteral("invalidEmail"))},
      {"email", EmailAuthLogic::errorText, error("weak-password", "too short"),
       QStringLiteral("too short")},
      {"email", EmailAuthLogic::errorText, error("weak-password"),
       tr(QStringLiteral("passwordValidateRule"))},
      {"email", EmailAuthLogic::errorText, error("operation-not-allowed", "off"),
       QStringLiteral("off")},
      {"email", EmailAuthLogic::errorText, error("unavailable"),
       tr(QStringLiteral("unknownError"))},
      {"register", RegisterLogic::errorText, error("provider-already-linked", "x"),
       tr(QStringLiteral("emailAlreadyLinked"))},
      {"register", RegisterLogic::errorText, error("email-already-in-use", "x"),
       tr(QStringLiteral("emailAlreadyInUse"))},
      {"register", RegisterLogic::errorText, error("invalid-email", "bad"), QStringLiteral("bad")},
      {"code", VerificationCodeLogic::errorText, error("invalid-verification-code", "x"),
       tr(QStringLiteral("wrongOTP"))},
      {"code", VerificationCodeLogic::errorText, error("invalid-verification-id"),
       tr(QStringLiteral("wrongOTP"))},
      {"code", VerificationCodeLogic::errorText, error("user-disabled"),
       tr(QStringLiteral("accountDisabled"))},
      {"code", VerificationCodeLogic::errorText, error("session-expired", "expired"),
       tr(QStringLiteral("unknownError"))},
      {"phone", phoneVerificationFailureText, error("invalid-phone-number"),
       QStringLiteral("Invalid phone number")},
      {"phone", phoneVerificationFailureText, error("too-many-requests"),
       QStringLiteral("Too many requests. Please try again later.")},
      {"phone", phoneVerificationFailureText, error("invalid-app-credential"),
       QStringLiteral("Invalid app credential")},
      {"phone", phoneVerificationFailureText, error("quota-exceeded", "no more"),
       tr(QStringLiteral("unknownError")) + QStringLiteral(": no more")},
      {"phone", phoneVerificationFailureText, error("quota-exceeded"),
       tr(QStringLiteral("unknownError")) + QStringLiteral(": quota-exceeded")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.text(c.error), c.expected) << c.page << " " << c.error.code().toStdString();
  }
  EXPECT_EQ(phoneRequestFailureText(QStringLiteral("network down")),
            QStringLiteral("Network connection failed. Please check your network."));
  EXPECT_EQ(phoneRequestFailureText(QStringLiteral("timeout")),
            QStringLiteral("The request timed out. Please try again."));
  EXPECT_EQ(phoneRequestFailureText(QStringLiteral("no player")),
            QStringLiteral("Could not send the verification code"));
}

TEST(PhoneNumberRules, TheLengthsTableDecidesTheReadyLook) {
  const struct {
    const char* country;
    const char* number;
    bool ready;
  } cases[] = {
      {"US", "(555) 010-0199", true},
      {"US", "555 010 019", false},
      {"US", "555 010 01999", false},
      {"DE", "1512345678", true},
      {"DE", "15123456789", true},
      {"DE", "151234567890", true},
      {"DE", "151234567", false},
      {"AR", "1123456789", true},  // not in the table: ten digits only
      {"AR", "112345678", false},
      {"IS", "5551234", true},
      {"CN", "13812345678", true},
      {"", "1234567890", true},  // no country yet: 10 to 15
      {"", "123456789012345", true},
      {"", "1234567890123456", false},
      {"US", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(
        PhoneAuthLogic::isReadyNumber(QString::fromUtf8(c.number), QString::fromLatin1(c.country)),
        c.ready)
        << c.country << " " << c.number;
  }
}

TEST(PhoneNumberRules, TheDefaultCountryComesFromTheLocaleWhenTheTableKnowsIt) {
  const struct {
    const char* locale;
    const char* country;
  } cases[] = {{"en_US", "US"}, {"pt_BR", "BR"}, {"de", "US"}, {"es_AR", "US"}, {"zh-TW", "TW"}};
  for (const auto& c : cases) {
    EXPECT_EQ(PhoneAuthLogic::defaultCountry(QString::fromLatin1(c.locale)),
              QString::fromLatin1(c.country))
        << c.locale;
  }
}

// The guest quick-bind's phone field starts at the locale's country, read through withdrawn
// codes, and checks numbers with the phone-number library.
TEST(PhoneNumberRules, TheQuickBindFieldStartsAtTheLocalesCountryAndChecksNumbersAsTyped) {
  const struct {
    const char* locale;
    const char* country;
  } starts[] = {
      {"en_US", "US"}, {"es_AR", "AR"}, {"de", "US"},    {"my_BU", "MM"}, {"de_DD", "DE"},
      {"fr_FX", "FR"}, {"pt_TP", "TL"}, {"ar_YD", "YE"}, {"fr_ZR", "CD"}, {"en_QQ", "US"},
  };
  for (const auto& c : starts) {
    EXPECT_EQ(phoneFieldStartCountry(QString::fromLatin1(c.locale)), QString::fromLatin1(c.country))
        << c.locale;
  }
  const struct {
    const char* country;
    const char* number;
    bool valid;
  } numbers[] = {
      {"US", "(650) 253-0000", true},
      {"US", "650 253 000", false},
      {"US", "555-0100", false},
      {"GB", "07400 123456", true},
      {"GB", "650 253 0000", false},
      {"CN", "139 1234 5678", true},
      {"DE", "", false},
  };
  for (const auto& c : numbers) {
    EXPECT_EQ(isValidPhoneNumber(QString::fromLatin1(c.country), QString::fromUtf8(c.number)),
              c.valid)
        << c.country << " " << c.number;
  }
}

TEST(PhoneNumberRules, DialCodesComeFromTheLibraryAndNumbersReachTheServiceAsPlusAndDigits) {
  EXPECT_EQ(phoneCountry(QStringLiteral("DE")).dialCode, 49);
  EXPECT_EQ(phoneCountry(QStringLiteral("US")).name, QStringLiteral("United States"));
  EXPECT_GT(phoneCountries().size(), 200);
  EXPECT_EQ(toE164(QStringLiteral("+1 (555) 010-0199")), QStringLiteral("+15550100199"));
  EXPECT_EQ(toE164(QStringLiteral("+49 151 2345 678")), QStringLiteral("+491512345678"));
  const QVariantList found = PhoneCountryCatalogue::search(QStringLiteral("+49"));
  ASSERT_FALSE(found.isEmpty());
  EXPECT_EQ(found.front().toMap().value(QStringLiteral("code")), QStringLiteral("DE"));
}

MapValue document(std::initializer_list<std::pair<const char*, Value>> fields) {
  MapValue map;
  for (const auto& [key, value] : fields) map.insert(QString::fromLatin1(key), value);
  return map;
}

TEST(LandingSlideshowConfig, TheDocumentIsReadAsThePartSays) {
  const auto urls = [](std::initializer_list<Value> values) { return Value(ArrayValue(values)); };
  const struct {
    const char* name;
    MapValue data;
    LandingSlideshow expected;
  } cases[] = {
      {"no document", {}, {}},
      {"blank entries take no flag",
       document({{"image_urls", urls({Value(QStringLiteral("a")), Value(QStringLiteral(" ")),
                                      Value(QStringLiteral(" b ")), Value(qint64(3))})},
                 {"image_slideshow_enabled", urls({Value(true), Value(false)})}}),
       {{QStringLiteral("a")}}},
      {"missing flags show",
       document({{"image_urls", urls({Value(QStringLiteral("a")), Value(QStringLiteral("b"))})},
                 {"image_slideshow_enabled", urls({Value(QStringLiteral("no")), Value(false)})}}),
       {{QStringLiteral("b")}}},
      {"solid, index clamped",
       document({{"background_mode", Value(QStringLiteral("solid"))},
                 {"solid_color_index", Value(qint64(9))}}),
       {{}, QStringLiteral("solid"), 4}},
      {"another mode, a fractional index",
       document({{"background_mode", Value(QStringLiteral("video"))},
                 {"solid_color_index", Value(2.0)}}),
       {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LandingSlideshow::fromDocument(c.data), c.expected) << c.name;
  }
  EXPECT_EQ(LandingBackgroundPalette::colorAt(9), QColor(0x15, 0x28, 0x25));
  EXPECT_EQ(LandingBackgroundPalette::colorAt(-1), QColor(0xF5, 0xF7, 0xFD));
}

class LandingAdvanceTest : public test::LookAndFeelTest {};

TEST_F(LandingAdvanceTest, ThePagesTurnEveryFourSecondsAndWrapOnlyWithTwoOrMore) {
  LandingLogic logic;
  logic.applyLandingSlideshow({{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}});
  EXPECT_TRUE(logic.paged());
  QList<int> pages;
  for (int tick = 0; tick < 4; ++tick) {
    m_clock.advance(LandingLogic::kAdvanceInterval);
    pages << logic.currentPage();
  }
  EXPECT_EQ(pages, (QList<int>{1, 2, 0, 1}));

  // A new configuration starts again at the first page.
  logic.applyLandingSlideshow({{QStringLiteral("a")}});
  EXPECT_EQ(logic.currentPage(), 0);
  EXPECT_TRUE(logic.paged());
  EXPECT_FALSE(logic.advancing());

  logic.applyLandingSlideshow(
      {{QStringLiteral("a"), QStringLiteral("b")}, QStringLiteral("solid"), 4});
  EXPECT_FALSE(logic.paged());
  EXPECT_FALSE(logic.advancing());
}

}  // namespace
}  // namespace mrv

namespace mrv {
namespace {

TEST(AdultRule,
     EighteenYearsBeforeNowTheTimeOfDayIncludedAndTheTwentyNinthOfFebruaryAsTheFirstOfMarch) {
  const auto at = [](int y, int m, int d, int h = 0, int min = 0) {
    return QDateTime(QDate(y, m, d), QTime(h, min));
  };
  const struct {
    const char* name;
    QDateTime now;
    std::optional<QDateTime> birthday;
    QDateTime limit;
    bool adult;
  } cases[] = {
      {"18 today, born at midnight", at(2026, 12, 16, 12), at(2008, 12, 16), at(2008, 12, 16, 12),
       true},
      {"18 today, at this very minute", at(2026, 12, 16, 12), at(2008, 12, 16, 12),
       at(2008, 12, 16, 12), false},
      {"18 tomorrow", at(2026, 12, 16, 12), at(2008, 12, 17), at(2008, 12, 16, 12), false},
      {"now on 29 February", at(2028, 2, 29, 9), at(2010, 2, 28, 23, 59), at(2010, 3, 1, 9), true},
      {"born on the limit's 1 March", at(2028, 2, 29, 9), at(2010, 3, 1, 10), at(2010, 3, 1, 9),
       false},
      {"no birthday", at(2026, 12, 16), std::nullopt, at(2008, 12, 16), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BasicInformationLogic::adultLimit(c.now), c.limit) << c.name;
    EXPECT_EQ(BasicInformationLogic::isAdultBirthday(c.birthday, c.now), c.adult) << c.name;
  }
}

TEST(AdultRule, TheLanguageSheetListsTheSelectionFirstThenTheOtherChoices) {
  FreeSelectionState sheet;
  sheet.setSuggestions(BasicInformationLogic::languageChoices());
  sheet.setInitialSelection({QStringLiteral("Deutsch"), QStringLiteral("Latina")});
  const QStringList rows = sheet.options();
  EXPECT_EQ(rows.mid(0, 3), (QStringList{QStringLiteral("Deutsch"), QStringLiteral("Latina"),
                                         QStringLiteral("English")}));
  EXPECT_EQ(rows.size(), 13);
}

}  // namespace
}  // namespace mrv

namespace mrv {
namespace {

class GuestPrefillTest : public test::LookAndFeelTest {
 protected:
  void SetUp() override {
    LookAndFeelTest::SetUp();
    PluginRegistry::instance().clear();
    PluginRegistry::instance()
        .registrar(QStringLiteral("preferences"))
        .provide<platform::Preferences>(prefs);
    PluginRegistry::instance()
        .registrar(QStringLiteral("secure_storage"))
        .provide<platform::SecureStore>(keys);
  }
  void TearDown() override {
    PluginRegistry::instance().clear();
    LookAndFeelTest::TearDown();
  }
  std::optional<QString> secret(const char* name) {
    return test::await(
        keys->read(QStringLiteral("guest_signup_prefill_v1.") + QString::fromLatin1(name)));
  }

  std::shared_ptr<test::MemoryPreferences> prefs = std::make_shared<test::MemoryPreferences>();
  std::shared_ptr<platform::MemorySecureStore> keys =
      std::make_shared<platform::MemorySecureStore>();
};

TEST_F(GuestPrefillTest, ASaveKeepsWhatItLeavesBlankAndSecretsNeverReachThePreferences) {
  using Guest = GuestSignupPrefillService::Guest;
  test::await(GuestSignupPrefillService::save(Guest{.displayName = QStringLiteral("Gus"),
                                                    .rsvpId = QStringLiteral("r1"),
                                                    .linkSecret = QStringLiteral("s1")}));
  test::await(
      GuestSignupPrefillService::save(Guest{.displayName = QStringLiteral("Gus"),
                                            .rsvpId = QStringLiteral("  "),
                                            .profileFriendIntentId = QStringLiteral(" i1 "),
                                            .profileFriendIntentSecret = QStringLiteral("s2")}));
  const QString stored =
      prefs->getString(QStringLiteral("guest_signup_prefill_v1")).value_or(QString());
  EXPECT_TRUE(stored.contains(QStringLiteral("\"rsvpId\":\"r1\""))) << stored.toStdString();
  EXPECT_TRUE(stored.contains(QStringLiteral("\"profileFriendIntentId\":\"i1\"")))
      << stored.toStdString();
  EXPECT_FALSE(stored.contains(QStringLiteral("s1")));
  EXPECT_FALSE(stored.contains(QStringLiteral("s2")));
  EXPECT_EQ(secret("linkSecret"), QStringLiteral("s1"));
  EXPECT_EQ(secret("profileFriendIntentSecret"), QStringLiteral("s2"));
}

TEST_F(GuestPrefillTest,
       ARecordIsActiveForSevenDaysInclusiveAndAnExpiredOneIsClearedWithItsSecrets) {
  test::await(GuestSignupPrefillService::save({.displayName = QStringLiteral("Gus"),
                                               .rsvpId = QStringLiteral("r1"),
                                               .linkSecret = QStringLiteral("s1")}));
  m_clock.advance(std::chrono::milliseconds(GuestSignupPrefillService::kActiveMillis));
  EXPECT_TRUE(GuestSignupPrefillService::hasActiveGuestSignupPrefill());
  m_clock.advance(std::chrono::milliseconds(1));
  EXPECT_FALSE(GuestSignupPrefillService::hasActiveGuestSignupPrefill());
  test::await(GuestSignupPrefillService::applyAfterLogin(true));
  EXPECT_FALSE(prefs->containsKey(QStringLiteral("guest_signup_prefill_v1")));
  EXPECT_FALSE(secret("linkSecret").has_value());
}

}  // namespace
}  // namespace mrv
