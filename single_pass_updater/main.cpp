/*
 * Runs the updater window on a platform built from its layout and identity.
 */
#include "single_pass_updater/frm_main.h"
#include "updater_common/platform.h"

int main() {
  updater::Platform platform = updater::MakePlatform(zuzev::Layout(), zuzev::Identity());
  return zuzev::Run(platform);
}
