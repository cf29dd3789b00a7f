// The library's application object: start-up when the library is loaded, shut-down when it
// is unloaded.
#pragma once

namespace lumora {

class Application {
  public:
    // Initialises the component runtime on the loading thread and records this library's
    // module handle as the resource module handle. False when the library must refuse to
    // initialise.
    bool InitInstance();
    // The last client's clean-up again, the registry's full clear (drivers shut down), then
    // the component runtime is released. Runs once, and only after a successful start-up.
    void ExitInstance();

    bool initialised() const { return initialised_; }

  private:
    bool initialised_ = false;
};

// The one application object of the library.
Application& TheApp();

}  // namespace lumora
