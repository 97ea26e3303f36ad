#pragma once

#include <QString>

namespace mrv::backend {

class FunctionHost;

// The server-side steps of share links, which decide what a client must not:
//
//   ensureActivityShareSlug  {activity_id}  any member, or a visitor for an activity published
//                                           for the web: the activity's readable share name, made
//                                           once from its name and reserved in the same
//                                           transaction, so two activities never share one;
//                                           answers {slug}
//   indexShareLink           {url, source_type, source_id, utm_source, utm_medium, utm_campaign,
//                             mv_src, params}
//                                           anyone (a visitor's entry names no member): the
//                                           link's entry in `growth_share_links`,
//                                           its label and avatar read from the source record
//   recordShareLinkClickCallable  {url}     anyone: counts a click on an indexed link; {ok}
void registerShareLinkSteps(FunctionHost& host);

// The readable part of a share name: letters and digits in lower case, CJK characters by their
// code points in base 36, separators as single "-"; at most 48 characters.
QString slugifyName(const QString& name);

}  // namespace mrv::backend
