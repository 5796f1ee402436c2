/*
 * Builds the platform from OrvexUpdate's layout and identity; Run's result becomes the exit code.
 */
#include "retrying_updater/frm_main.h"
#include "updater_common/platform.h"

int main() {
  updater::Platform platform = updater::MakePlatform(orvex::Layout(), orvex::Identity());
  return orvex::Run(platform);
}
