#pragma once

#include <QString>
#include <QUrl>

namespace mrv::backend {

class FunctionHost;

// Where the support assistant answers: a JSON web service that takes {message, userId,
// conversationHistory} and answers {response}. The key is the backend's own setting: it never
// reaches a client and is never written to a log or an error.
struct AssistantSettings {
  QUrl endpoint;
  QString key;

  // From the backend's environment: MAROVINE_ASSISTANT_URL and MAROVINE_ASSISTANT_KEY (no
  // address: the step answers "unavailable").
  static AssistantSettings fromEnvironment();
};

//   marovineAI  {message, conversationHistory: [{role: "user"|"assistant", content}]}
//     -> {response: text or null}
//   marovineAI  {probe: true} -> {available: true}, or "unavailable" when no assistant is set
// The member's question to the assistant, with the signed-in caller as the user id (the payload's
// own "userId" is not trusted). Fails with "unavailable" when no assistant is set or it cannot be
// reached, "internal" when it answers with an error, and "invalid-argument" for an empty message
// or a history that is not of that shape.
void registerAssistantSteps(FunctionHost& host, AssistantSettings settings);

}  // namespace mrv::backend
