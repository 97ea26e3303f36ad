import QtQuick
import Marovine

// A profile's three counters (friends, followers, places) as chips that open the connection lists
// at their tab; an optional `trailing` element follows them.
Flow {
    id: stats
    property string uid: ""
    property bool compact: false
    property Component trailing: null

    spacing: 10

    // Reads the counts afresh, for a page that knows they changed under it.
    function reload() { state.reload() }

    ProfileConnectionStatsState {
        id: state
        uid: stats.uid
    }
    BorderedCountStat {
        objectName: "statFriends"
        label: Tr.t("profileStatFriends")
        count: state.friends
        compact: stats.compact
        onTapped: state.open(0)
    }
    BorderedCountStat {
        objectName: "statFollowers"
        label: Tr.t("profileStatFollowers")
        count: state.followers
        compact: stats.compact
        onTapped: state.open(1)
    }
    BorderedCountStat {
        objectName: "statPlaces"
        label: Tr.t("profileStatPlaces")
        count: state.places
        compact: stats.compact
        onTapped: state.open(2)
    }
    Loader {
        active: stats.trailing !== null
        sourceComponent: stats.trailing
    }
}
