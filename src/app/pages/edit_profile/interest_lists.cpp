/*
 * Defines the interest lists the profile editor offers, and reads and replaces their entries in a
 * member record. The document key ties the parts together: interestSections() holds what is
 * displayed and suggested under a key, and fieldOf() leads from the same key to the field of
 * Person. Reading goes through interestEntries(), or interestEntriesShown() for display, and
 * writing through withInterestEntries(), which returns a changed copy. Languages alone are
 * converted between stored and shown names, in both directions.
 */
#include "app/pages/edit_profile/interest_lists.h"

#include "app/i18n/member_languages.h"
#include "app/models/person.h"

namespace mrv {

using models::Person;

namespace {

// The member's field behind each document key.
QStringList Person::*fieldOf(const QString& key) {
  // Pointers to members name a field without an object, so one table serves both reading and
  // assigning. The keys must match those in interestSections() letter for letter: a list missing
  // here would show as empty and lose its edits, with no error raised.
  static const QList<std::pair<QString, QStringList Person::*>> fields = {
      {QStringLiteral("tags"), &Person::tags},
      {QStringLiteral("languages"), &Person::languages},
      {QStringLiteral("industry"), &Person::industry},
      {QStringLiteral("occupation"), &Person::occupation},
      {QStringLiteral("hometown"), &Person::hometown},
      {QStringLiteral("sports"), &Person::sports},
      {QStringLiteral("musics"), &Person::musics},
      {QStringLiteral("movies"), &Person::movies},
      {QStringLiteral("food"), &Person::food},
      {QStringLiteral("books"), &Person::books},
      {QStringLiteral("traveled"), &Person::traveled},
      {QStringLiteral("hangout"), &Person::hangout},
  };
  for (const auto& [name, field] : fields) {
    if (name == key) return field;
  }
  // Callers must test for null before applying the pointer, since using a null member pointer is
  // undefined behaviour.
  return nullptr;
}

}  // namespace

// Built on the first call and kept until the program ends, so references and pointers into the
// table stay valid. The order of sections and lists is also the order of the editor's rows.
const QList<InterestSection>& interestSections() {
  // The braces fill InterestList by position: key, hintKey, icon, mirrored, suggestions. A field
  // inserted in the middle of the struct would shift them all. Hint keys cannot be derived from
  // document keys, since "musics" goes with "musicHint" and "movies" with "movieHint". Respelling
  // a suggestion does not alter records that already hold the old text.
  static const QList<InterestSection> sections = {
      {QStringLiteral("aboutMe"),
       {
           {QStringLiteral("tags"),
            QStringLiteral("tagsHint"),
            0xE851,
            false,
            {"Foodie", "Caring", "Patient", "Friends Only", "Cheap Date"}},
           {QStringLiteral("languages"), QStringLiteral("languagesHint"), 0xE8E2, false,
            memberLanguageNames()},
       }},
      {QStringLiteral("myInformation"),
       {
           {QStringLiteral("industry"),
            QStringLiteral("industryHint"),
            0xE943,
            false,
            {"Student", "Art & Music", "Design & Creative Work", "Entertainment",
             "Finance & Economics", "Healthcare & Medicine", "Industrial & Manufacturing",
             "IT & Internet", "Media", "Retail", "Science & Technology", "Military"}},
           {QStringLiteral("occupation"),
            QStringLiteral("occupationHint"),
            0xF0E2,
            false,
            {"Freelancer", "Manager", "Public Relations", "Data Analyst", "Performer", "Consultant",
             "Designer", "Lawyer", "Doctor", "Software Engineer", "Salesperson",
             "Senior Executive"}},
           {QStringLiteral("hometown"),
            QStringLiteral("hometownHint"),
            0xE587,
            false,
            {"New York City, USA", "Beijing, China", "Tokyo, Japan", "Barcelona, Spain",
             "Florence, Italy"}},
       }},
      {QStringLiteral("myInterests"),
       {
           {QStringLiteral("sports"),
            QStringLiteral("sportsHint"),
            0xE52F,
            true,
            {"Cycling",          "Swimming",      "Scuba Diving", "Hiking",
             "Skiing",           "Ice Skating",   "Badminton",    "Table Tennis",
             "Tennis",           "Football",      "Basketball",   "Baseball",
             "Beach Volleyball", "Skateboarding", "BMX",          "Body Building",
             "Martial Arts",     "Golf",          "Sailing",      "Bowling"}},
           {QStringLiteral("musics"),
            QStringLiteral("musicHint"),
            0xF01F,
            false,
            {"Alternative", "Indie Rock", "Punk",       "Blues",       "Classical",
             "Opera",       "Country",    "Dubstep",    "Drum'n'Bass", "Techno",
             "Trance",      "EDM",        "Electronic", "House",       "Progressive House",
             "Deep House",  "Minimal",    "Hip-Hop",    "Rap",         "R&B",
             "Funk",        "Disco",      "Jazz",       "Acid Jazz",   "Nu Jazz",
             "Bossa Nova",  "Trap",       "Juke",       "2-Step",      "Broken Beats",
             "City Pop",    "K-Pop",      "J-Pop",      "Cantopop",    "Lo-fi",
             "Ambient",     "Hardcore",   "Folk",       "Latin",       "Meditation",
             "Nature",      "Metal",      "Rock"}},
           {QStringLiteral("movies"),
            QStringLiteral("movieHint"),
            0xE404,
            false,
            {"Action",          "Comedy",          "Crime",
             "Historical",      "Horror",          "Romance",
             "Sci-fi",          "Anime",           "Documentation",
             "Korean Drama",    "The Matrix",      "Stranger Things",
             "Interstellar",    "Inception",       "Breakfast at Tiffany's",
             "Lupin the Third", "Fleabag",         "The Money Heist",
             "Arizona Dream",   "The Lord of Ring"}},
           {QStringLiteral("food"),
            QStringLiteral("foodHint"),
            0xF1EA,
            false,
            {"Pizza",        "Steamed Seafood", "Hotpot",     "Pho",
             "Spring Rolls", "Sushi",           "Ramen",      "Dim Sum",
             "Ice Cream",    "Salad",           "Kebab",      "BBQ",
             "Vegan",        "Tacos",           "Curry",      "Fried Chicken",
             "Dumpling",     "Hamburger",       "Pho Noodle", "Fruit Tart"}},
           {QStringLiteral("books"),
            QStringLiteral("booksHint"),
            0xE666,
            false,
            {"Adventure",
             "Biography",
             "Classics",
             "Crime Fiction",
             "Fiction",
             "Horror",
             "Poetry",
             "Romance",
             "Sci-fi",
             "Historical",
             "Fashion Magazines",
             "Manga",
             "Comics",
             "Aristotle",
             "Confucius",
             "Art Critiques",
             "Sapiens - Yuval Noah Harari",
             "The Diary of Anne Frank",
             "Harry Potter",
             "Thinking, Fast and Slow - Daniel Kahneman"}},
           {QStringLiteral("traveled"),
            QStringLiteral("traveledHint"),
            0xE2DB,
            false,
            {"New York City", "Los Angels", "Paris", "London", "Berlin", "Beijing", "Shanghai",
             "Hong kong", "Tokyo", "Rome", "Seoul", "Taipei", "Sydney", "Dubai", "Macau", "Bangkok",
             "Barcelona"}},
           {QStringLiteral("hangout"),
            QStringLiteral("hangoutHint"),
            0xF1DB,
            false,
            // "Campgrounds " keeps its blank: it is part of the stored value.
            {"Bookstore", "Coffee Shop", "Flea Market", "Theatre", "Live Concert", "Art Museum",
             "Bar Restaurant", "Theme Park", "Grocery Store", "Beach", "Campgrounds ",
             "Record Store"}},
       }},
  };
  return sections;
}

const InterestList* interestList(const QString& key) {
  for (const InterestSection& section : interestSections()) {
    for (const InterestList& list : section.lists) {
      // Both loops bind by reference, so this is the address of the static table's own element.
      // With a copied section or list it would dangle as soon as the function returned.
      if (list.key == key) return &list;
    }
  }
  return nullptr;
}

QStringList interestEntries(const Person& member, const QString& key) {
  const auto field = fieldOf(key);
  // An unknown key gives an empty list, the same answer as a known list without entries. A caller
  // that must tell the two apart asks interestList() first, as showInterestSheet() does.
  return field ? member.*field : QStringList();
}

QStringList interestEntriesShown(const Person& member, const QString& key) {
  const QStringList stored = interestEntries(member, key);
  // The result is meant for display. The selection sheet starts from interestEntries() instead,
  // because it works on stored names and gets the shown ones separately through
  // interestShownNames().
  return key == QLatin1String(kLanguagesList) ? memberLanguagesShown(stored) : stored;
}

QVariantMap interestShownNames(const QString& key) {
  // An empty map says that no entry of the list is shown differently from how it is stored.
  return key == QLatin1String(kLanguagesList) ? memberLanguageShownNames() : QVariantMap();
}

Person withInterestEntries(const Person& member, const QString& key, const QStringList& entries) {
  // Works on a copy, so the record passed in, which may be the one the user service holds, stays
  // as it was.
  Person next = member;
  // Lists other than languages are taken over exactly as given, with their order and any
  // duplicates.
  QStringList kept = entries;
  // A language typed by its shown name is kept under its stored one, once.
  if (key == QLatin1String(kLanguagesList)) {
    kept.clear();
    for (const QString& entry : entries) {
      const QString stored = memberLanguageName(entry);
      // Duplicates are judged after conversion, so a language given once by its stored name and
      // once by its shown name ends up as one entry. The first occurrence sets the position:
      // entries that convert to A, B, A are kept as A, B.
      if (!kept.contains(stored)) kept.append(stored);
    }
  }
  // Replaces the whole list rather than merging, so empty entries clear it. With an unknown key
  // the copy is returned unchanged.
  if (const auto field = fieldOf(key)) next.*field = kept;
  return next;
}

}  // namespace mrv
