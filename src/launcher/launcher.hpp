// The program that starts Velmora. The app itself (GTK, WebKit and all that sits on them) is a
// shared module carried inside this program and loaded only when this launch is to run the app: a
// launch while the app already runs hands its arguments to the running app over the session bus
// and ends, without loading any of it.
#pragma once

namespace velmora::launcher {

// Hands the launch over to the running app, or else loads the app and runs it. An app that is
// ending (it quits, or no longer answers as the app) is waited for, within a bound, and this launch
// then runs the app in its place; past the bound, or when the running app never answers, the launch
// runs the app on its own, taking no later launches. Answers the exit status.
int start(int argc, char** argv);

}  // namespace velmora::launcher
