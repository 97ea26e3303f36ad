import QtQuick
import Marovine

// The two tabs of the venue page, centred; the selected one is marked by a small dot below its
// label.
CircleTabBar {
    keys: ["invitations", "about"]
    namePrefix: "venueTab_"
}
