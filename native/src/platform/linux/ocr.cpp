// Text recognition with libtesseract: English and Russian together, the LSTM engine and
// the default page segmentation, with a fresh engine for every image so that no state of
// one recognition leaks into the next. Runs on a background thread.
#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>

#include <memory>

#include "platform/linux/linux_platform.hpp"

namespace norvane::linux_shell {

Result<std::string> LinuxPlatform::recognise_text(const std::string& png) {
  Pix* image = pixReadMem(reinterpret_cast<const l_uint8*>(png.data()), png.size());
  if (image == nullptr) return Error{"The image could not be read"};
  auto engine = std::make_unique<tesseract::TessBaseAPI>();
  if (engine->Init(nullptr, "eng+rus", tesseract::OEM_LSTM_ONLY) != 0) {
    pixDestroy(&image);
    return Error{"Text recognition is not available (eng and rus language data are needed)"};
  }
  engine->SetImage(image);
  // Screenshots carry no resolution; screens are about 96 dpi, which also keeps the engine
  // from warning about a missing one.
  if (pixGetXRes(image) <= 0) engine->SetSourceResolution(96);
  char* text = engine->GetUTF8Text();
  std::string result = text != nullptr ? text : "";
  delete[] text;
  engine->End();
  pixDestroy(&image);
  return result;
}

}  // namespace norvane::linux_shell
