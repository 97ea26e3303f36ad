#include <gtest/gtest.h>

#include <QHostAddress>

#include "platform/http/limited_fetch.h"

namespace mrv::platform::http {
namespace {

// What a link in a message may reach: the public internet, and nothing of this machine, its
// network or the ranges set aside, however the address is written.
TEST(LimitedFetchTest, OnlyPublicAddressesMayBeFetched) {
  struct Case {
    const char* address;
    bool isPublic;
  };
  const Case cases[] = {
      {"93.184.216.34", true},
      {"8.8.8.8", true},
      {"2606:4700::1111", true},
      {"127.0.0.1", false},
      {"127.8.9.10", false},
      {"10.1.2.3", false},
      {"172.16.0.1", false},
      {"172.31.255.255", false},
      {"172.32.0.1", true},
      {"192.168.1.1", false},
      {"169.254.169.254", false},
      {"100.64.0.1", false},
      {"0.0.0.0", false},
      {"224.0.0.1", false},
      {"255.255.255.255", false},
      {"198.18.0.1", false},
      {"::1", false},
      {"::", false},
      {"fe80::1", false},
      {"fd00::1", false},
      {"ff02::1", false},
      {"::ffff:127.0.0.1", false},
      {"::ffff:10.0.0.1", false},
      {"::ffff:8.8.8.8", true},
      {"2001:db8::1", false},
      {"2002:7f00:1::1", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isPublicAddress(QHostAddress(QString::fromLatin1(c.address))), c.isPublic)
        << c.address;
  }
}

}  // namespace
}  // namespace mrv::platform::http
