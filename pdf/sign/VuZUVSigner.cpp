// The signer: loading, the incremental signature update, one-step and
// two-step signing.
#include "VuZUVSigner.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "AtomicFile.h"
#include "Errors.h"
#include "Hex.h"
#include "OpenSslChecks.h"
#include "PdfDate.h"
#include "Rounding.h"
#include "VuZUVTypes.h"

namespace pagrin {

namespace {

// A loaded file whose signature fields cannot be read (UTF-8).
const char kMsgSignatureFieldsDamaged[] = "[文件结构错误]签名域格式错误";

std::mutex& DrawerMutex() {
  static std::mutex m;
  return m;
}
StampImageDrawer& Drawer() {
  static StampImageDrawer d;
  return d;
}

const char* const kProcSet[] = {"PDF", "Text", "ImageB", "ImageC", "ImageI"};

std::unique_ptr<TVuZUVArray> ProcSet() {
  auto a = std::make_unique<TVuZUVArray>();
  for (const char* n : kProcSet) a->AddNameItem(n);
  return a;
}

std::unique_ptr<TVuZUVArray> NumArray(std::initializer_list<double> values) {
  const std::vector<double> v(values);
  return TVuZUVArray::CreateNumArray(v);
}

std::unique_ptr<TVuZUVArray> FlateFilter() {
  auto a = std::make_unique<TVuZUVArray>();
  a->AddNameItem("FlateDecode");
  return a;
}

std::unique_ptr<TVuZUVDictionary> HelveticaFont() {
  auto f = std::make_unique<TVuZUVDictionary>();
  f->AddNameItem("Type", "Font");
  f->AddNameItem("Subtype", "Type1");
  f->AddNameItem("Name", "Helv");
  f->AddNameItem("BaseFont", "Helvetica");
  return f;
}

// True when `dict` holds a value other than null under `key` (null counts as absent).
bool HasValue(const TVuZUVDictionary& dict, std::string_view key) {
  const TVuZUVBaseObject* v = dict.ValueByName(key);
  return v != nullptr && dynamic_cast<const TVuZUVNull*>(v) == nullptr;
}

// Raises for a value under `key` that is present but not of the kind expected.
void RefuseOtherValue(const TVuZUVDictionary& dict, std::string_view key, const char* what) {
  if (HasValue(dict, key)) throw EPdfInvalidValue(std::string(what) + " is of the wrong kind");
}

// Runs one stage of signing: its own result, or false when it raises.
template <typename Stage>
bool Guarded(Stage&& stage) {
  try {
    return stage();
  } catch (const std::exception&) {
    return false;
  }
}

// The object `id` read from the document as a T (a copy the caller owns);
// raises when it is of another kind.
template <typename T>
std::unique_ptr<T> ReadAs(TVuZUVDocument& doc, int32_t id, const char* what) {
  VuZUVObjectPtr obj;
  doc.GetObject(id, obj);
  if (dynamic_cast<T*>(obj.get()) == nullptr) {
    throw EPdfInvalidValue(std::string(what) + " is of the wrong kind");
  }
  return std::unique_ptr<T>(static_cast<T*>(obj.release()));
}

// The T under `key` of `dict`, to be changed in place: the object a reference
// names (read into `own`, its number into `ownID`, to be written back under
// it), or the direct value; nullptr when the key is absent. A value of another
// kind raises.
template <typename T>
T* EntryToChange(TVuZUVDocument& doc, TVuZUVDictionary& dict, std::string_view key,
                 const char* what, std::unique_ptr<T>& own, int32_t& ownID) {
  if (auto* ref = dict.PdfIndirectByName(key)) {
    ownID = ref->ExtObjID();
    own = ReadAs<T>(doc, ownID, what);
    return own.get();
  }
  if (auto* direct = dynamic_cast<T*>(dict.ValueByName(key))) return direct;
  RefuseOtherValue(dict, key, what);
  return nullptr;
}

// A form XObject stream with the given attribute keys followed by the filter;
// /Length is added when it is written.
std::unique_ptr<TVuZUVStream> FormStream(std::unique_ptr<TVuZUVDictionary> attrs,
                                         std::string_view content) {
  attrs->AddItem("Filter", FlateFilter());
  auto s = std::make_unique<TVuZUVStream>();
  s->ReplaceAttributes(std::move(attrs));
  s->Stream().Assign(content);
  s->SetStreamDecoded(true);
  return s;
}

// Bytes an update takes at most, but for a long certificate or form: the seal
// image, its soft mask and palette uncompressed, and the dictionaries around them.
std::size_t UpdateRoom(const Bitmap& stamp) {
  const auto pixels = static_cast<std::size_t>(std::max(0, stamp.Width())) *
                      static_cast<std::size_t>(std::max(0, stamp.Height()));
  return 4 * pixels + (std::size_t{64} << 10);
}

// The bytes of an even number of hexadecimal digits; EConvertError for an odd
// number (a digit too many or too few is a malformed value, not one to trim).
std::vector<uint8_t> HexToBytes(std::string_view hex) {
  if (hex.size() % 2 != 0) throw EConvertError("odd number of hex digits");
  return HexPairsToBytes(hex);
}

// "D:yyyymmddhhnnss+08'00'" of the host's 14 digits "yyyymmddhhnnss" (a PDF
// date's fields without prefix and zone); anything else, a date that does not
// exist too, raises EConvertError.
std::string QPDateText(const std::string& t) {
  const std::optional<PdfDate> date = t.size() == 14 ? ParsePdfDate(t) : std::optional<PdfDate>();
  if (!date) throw EConvertError("'" + t + "' is not a valid date and time");
  return FormatPdfDate(date->local);
}

}  // namespace

void SetStampImageDrawer(StampImageDrawer drawer) {
  std::lock_guard<std::mutex> lock(DrawerMutex());
  Drawer() = std::move(drawer);
}

TVuZUVSigner::TVuZUVSigner()
    : FOldPDF(std::make_unique<TVuZUVDocument>(true)),
      // The output is only written and saved, never rendered.
      FPDF(std::make_unique<TVuZUVDocument>(false)),
      FSignerCert(std::make_unique<TVuZUVSignerCert>()) {}

TVuZUVSigner::~TVuZUVSigner() = default;

int TVuZUVSigner::Fail(int code, std::string_view utf8Message) {
  FErrorMessage = StrToNative(utf8Message);
  return code;
}

// --- documents ---------------------------------------------------------------

bool TVuZUVSigner::LoadPDFFile(const std::filesystem::path& PDFFile) {
  FQPSignDateTime.clear();
  FQPPDFFileName.clear();
  FUpdatePrepared = false;
  FOldLoaded = FOldPDF->LoadFromFile(PDFFile);
  if (!FOldLoaded) {
    FErrorMessage = FOldPDF->ErrorMessage();
    return false;
  }
  FPDFFileName = PDFFile;
  FFromFile = true;
  FCertStream.clear();
  return FindSignaturesAfterLoad();
}

bool TVuZUVSigner::LoadPDFStream(TMemoryStream& Src) {
  FQPSignDateTime.clear();
  FQPPDFFileName.clear();
  FUpdatePrepared = false;
  FOldLoaded = FOldPDF->LoadFromStream(Src);
  if (!FOldLoaded) {
    FErrorMessage = FOldPDF->ErrorMessage();
    return false;
  }
  FPDFFileName.clear();
  FFromFile = false;
  FCertStream.clear();
  return FindSignaturesAfterLoad();
}

bool TVuZUVSigner::FindSignaturesAfterLoad() {
  if (!FindSigOnLoad) return true;
  // A later load appends to the list: callers load one PDF per signer.
  try {
    FSigList.FindSignatures(*FOldPDF);
    return true;
  } catch (const EToolkitError&) {
    FErrorMessage = StrToNative(kMsgSignatureFieldsDamaged);
    return false;
  }
}

bool TVuZUVSigner::DoVerify(int32_t SigIndex) {
  return FindSigOnLoad &&
         FSigList.DoVerify(*FOldPDF, SigIndex, SupportedSignatureFormat, FErrorMessage);
}

bool TVuZUVSigner::PrepareOutput() {
  FUpdatePrepared = false;
  // The update is appended to the copy: room for it is taken with the copy,
  // so that the copy's bytes are not moved while it is written.
  const std::size_t room = UpdateRoom(FStamp.StampImage);
  if (FFromFile) {
    FPDF->RawStream().Reserve(static_cast<std::size_t>(FOldPDF->RawStream().Size()) + room);
    return FPDF->LoadFromFile(FPDFFileName);
  }
  // A document loaded from a stream is copied with what its load read; the
  // same bytes would load the same way again.
  if (!FOldLoaded) return false;
  FPDF->CopyLoadedDocument(*FOldPDF, room);
  return true;
}

void TVuZUVSigner::SaveSignedPDFFile(const std::filesystem::path& SaveAsFileName) {
  WriteFileAtomic(SaveAsFileName, FPDF->RawStream().View());
}

void TVuZUVSigner::SaveSignedPDFStream(TMemoryStream& aStream) {
  FPDF->SaveToStream(aStream);
}

void TVuZUVSigner::SaveAs(const std::filesystem::path& SaveAsFileName) {
  if (!PrepareOutput()) throw EReadError("the PDF cannot be loaded again");
  FPDF->EnclosePDF();
  WriteFileAtomic(SaveAsFileName, FPDF->RawStream().View());
}

// --- stamp, owner, placement, time ---------------------------------------------

int TVuZUVSigner::PrepareStampImage() {
  if (FStampPrepared) return 1;
  if (FStamp.StampSource == 1) {
    StampImageDrawer drawer;
    {
      std::lock_guard<std::mutex> lock(DrawerMutex());
      drawer = Drawer();
    }
    if (!drawer) {
      FErrorMessage = StrToNative("no stamp drawer is installed");
      return 0;
    }
    std::string error;
    int r = 0;
    try {
      r = drawer(FStamp, error);
    } catch (const std::exception& e) {
      error = std::string("the stamp drawer failed: ") + e.what();
    }
    if (r < 1) {
      FErrorMessage = StrToNative(error);
      return r;
    }
  }
  // A stamp without pixels cannot be placed (its width sets the stamp size).
  if (FStamp.StampImage.Width() <= 0 || FStamp.StampImage.Height() <= 0) {
    FErrorMessage = StrToNative("the stamp image is empty");
    return 0;
  }
  FStampPrepared = true;
  return 1;
}

void TVuZUVSigner::PrepareOwnerAndPlacement() {
  SigOwner = "DUDU_" + FSignerCert->CommonName();
  const NativeString mail = NativeTrim(FSignerCert->eMailAddress());
  if (!mail.empty()) SigOwner += "(" + FSignerCert->eMailAddress() + ")";
  if (FStamp.StampType == 3) {
    SigWidth = 85;
    // The producer first: a file of the current producer needs no look for the
    // fingerprint (a hash of its first page's image).
    const bool legacyOwnPdf =
        FOldPDF->DocumentProducer() != TVuZUVDocument::kProducer && !FOldPDF->UnkownSource();
    if (legacyOwnPdf) SigWidth = FStamp.StampImage.Width();
    SigHeight = SigWidth;
    // Half the width, halves to even (85 gives 42); half of an int32 always fits.
    const int32_t half = RoundHalfEven<int32_t>(SigWidth / 2.0).value();
    SigX1 = GetPageWidth(PageNo) - half;
    SigY1 = GetPageHeight(PageNo) - half;
  } else {
    SigWidth = FStamp.StampImage.Width();
    SigHeight = SigWidth;
  }
}

std::string TVuZUVSigner::SignDateText() const {
  if (FQPSignDateTime.empty()) {
    return PdfDateFromTime(FClock ? FClock() : std::time(nullptr));
  }
  return QPDateText(FQPSignDateTime);
}

// --- the update ---------------------------------------------------------------

namespace {

// Numbers of the objects every update adds.
struct UpdateNumbers {
  int32_t widget = 0, sig = 0, frm = 0, n = 0;
};

// The form dictionary as the update writes it, with the objects under their
// own numbers that change with it (null when the update does not write them).
struct FormUpdate {
  std::unique_ptr<TVuZUVDictionary> acroForm;
  int32_t acroID = 0;
  std::unique_ptr<TVuZUVArray> ownFields;
  int32_t fieldsID = 0;
  std::unique_ptr<TVuZUVDictionary> ownDR;
  int32_t drID = 0;
  std::unique_ptr<TVuZUVDictionary> ownFont;  // the Helvetica font of a new form
  int32_t fontID = 0;
  std::unique_ptr<TVuZUVDictionary> ownXObject;  // /DR's /XObject
  int32_t xobjectID = 0;
  int32_t dszID = 0;  // the blank layer, written by every update
};

// A new form dictionary: the signature field, Helvetica and the blank layer.
FormUpdate NewFormDictionary(TVuZUVDocument& out, TVuZUVDictionary& catalog, int32_t widgetID) {
  FormUpdate f;
  f.acroID = out.GetNewObjectID();
  f.fieldsID = out.GetNewObjectID();
  f.drID = out.GetNewObjectID();
  f.fontID = out.GetNewObjectID();
  f.dszID = out.GetNewObjectID();
  catalog.AddIndirectItem("AcroForm", f.acroID, 0);
  f.acroForm = std::make_unique<TVuZUVDictionary>();
  f.acroForm->AddNumberItem("SigFlags", 3);
  f.acroForm->AddStringItem("DA", "/Helv 0 Tf 0 g ");
  f.acroForm->AddIndirectItem("Fields", f.fieldsID, 0);
  f.acroForm->AddIndirectItem("DR", f.drID, 0);
  f.ownFields = std::make_unique<TVuZUVArray>();
  f.ownFields->AddIndirectItem(widgetID, 0);
  f.ownDR = std::make_unique<TVuZUVDictionary>();
  auto fonts = std::make_unique<TVuZUVDictionary>();
  fonts->AddIndirectItem("Helv", f.fontID, 0);
  f.ownDR->AddItem("Font", std::move(fonts));
  auto xobjects = std::make_unique<TVuZUVDictionary>();
  xobjects->AddIndirectItem("DSz", f.dszID, 0);
  f.ownDR->AddItem("XObject", std::move(xobjects));
  f.ownFont = HelveticaFont();
  return f;
}

// The blank layer of the existing resources: their /DSz, or a new one entered there.
int32_t BlankLayer(TVuZUVDocument& out, TVuZUVDictionary& dr, FormUpdate& f) {
  TVuZUVDictionary* xobjects =
      EntryToChange(out, dr, "XObject", "the form's /XObject", f.ownXObject, f.xobjectID);
  if (xobjects != nullptr) {
    if (const auto* dsz = xobjects->PdfIndirectByName("DSz")) return dsz->ExtObjID();
  }
  const int32_t dszID = out.GetNewObjectID();
  if (xobjects == nullptr) {
    dr.AddItem("XObject", std::make_unique<TVuZUVDictionary>());
    xobjects = dr.PdfDictionaryByName("XObject");
  }
  xobjects->AddIndirectItem("DSz", dszID, 0);
  return dszID;
}

// Helvetica joins the existing resources' fonts. A /Font reference names one
// font: it becomes a font dictionary with Helvetica and that font (under its
// /Name, or a key made from its number).
void AddHelvetica(TVuZUVDocument& out, TVuZUVDictionary& dr) {
  if (auto* ref = dr.PdfIndirectByName("Font")) {
    const int32_t f = ref->ExtObjID();
    auto fontObj = ReadAs<TVuZUVDictionary>(out, f, "the form's font");
    auto fonts = std::make_unique<TVuZUVDictionary>();
    fonts->AddItem("Helv", HelveticaFont());
    const TVuZUVName* name = fontObj->PdfNameByName("Name");
    fonts->AddIndirectItem(name != nullptr ? name->Value() : "F" + std::to_string(f), f, 0);
    dr.AddItem("Font", std::move(fonts));
  } else if (auto* fonts = dr.PdfDictionaryByName("Font")) {
    fonts->AddItem("Helv", HelveticaFont());
  } else {
    RefuseOtherValue(dr, "Font", "the form's /Font");
    auto newFonts = std::make_unique<TVuZUVDictionary>();
    newFonts->AddItem("Helv", HelveticaFont());
    dr.AddItem("Font", std::move(newFonts));
  }
}

// The existing form dictionary (a reference, or a dictionary in the catalog
// that moves under a number of its own) with the signature field, the blank
// layer and Helvetica merged in.
FormUpdate MergeFormDictionary(TVuZUVDocument& out, TVuZUVDictionary& catalog,
                                TVuZUVBaseObject& existing, int32_t widgetID) {
  FormUpdate f;
  if (auto* ref = dynamic_cast<TVuZUVIndirectObject*>(&existing)) {
    f.acroID = ref->ExtObjID();
    f.acroForm = ReadAs<TVuZUVDictionary>(out, f.acroID, "the form dictionary");
  } else if (auto* dict = dynamic_cast<TVuZUVDictionary*>(&existing)) {
    VuZUVObjectPtr copy = dict->Clone();
    f.acroForm.reset(static_cast<TVuZUVDictionary*>(copy.release()));
    f.acroID = out.GetNewObjectID();
    catalog.AddIndirectItem("AcroForm", f.acroID, 0);
  } else {
    throw EPdfInvalidValue("the form dictionary is neither a reference nor a dictionary");
  }
  TVuZUVDictionary& form = *f.acroForm;
  TVuZUVArray* fields =
      EntryToChange(out, form, "Fields", "the form's /Fields", f.ownFields, f.fieldsID);
  if (fields == nullptr) {
    form.AddItem("Fields", std::make_unique<TVuZUVArray>());
    fields = form.PdfArrayByName("Fields");
  }
  fields->AddIndirectItem(widgetID, 0);
  TVuZUVDictionary* dr = EntryToChange(out, form, "DR", "the form's /DR", f.ownDR, f.drID);
  if (dr == nullptr) {
    form.AddItem("DR", std::make_unique<TVuZUVDictionary>());
    dr = form.PdfDictionaryByName("DR");
  }
  f.dszID = BlankLayer(out, *dr, f);
  AddHelvetica(out, *dr);
  return f;
}

// The form dictionary and the objects that changed with it.
void WriteFormDictionary(TVuZUVDocument& out, FormUpdate& f) {
  out.AddObject(f.acroID, 0, *f.acroForm);
  if (f.ownFields) out.AddObject(f.fieldsID, 0, *f.ownFields);
  if (f.ownDR) out.AddObject(f.drID, 0, *f.ownDR);
  if (f.ownXObject) out.AddObject(f.xobjectID, 0, *f.ownXObject);
}

// The widget joins the page's /Annots: the array under its own number, the
// page's direct array, or a new array under a new number.
void AddWidgetToPage(TVuZUVDocument& out, int32_t pageID, int32_t widgetID) {
  auto page = ReadAs<TVuZUVDictionary>(out, pageID, "the page");
  std::unique_ptr<TVuZUVArray> ownAnnots;
  int32_t annotsID = 0;
  if (TVuZUVArray* annots =
          EntryToChange(out, *page, "Annots", "the page's /Annots", ownAnnots, annotsID)) {
    annots->AddIndirectItem(widgetID, 0);
    if (ownAnnots) {
      out.AddObject(annotsID, 0, *ownAnnots);
    } else {
      out.AddObject(pageID, 0, *page);
    }
    return;
  }
  annotsID = out.GetNewObjectID();
  page->AddIndirectItem("Annots", annotsID, 0);
  out.AddObject(pageID, 0, *page);
  TVuZUVArray annots;
  annots.AddIndirectItem(widgetID, 0);
  out.AddObject(annotsID, 0, annots);
}

// Numbers of the seal's objects that the appearance names.
struct SealNumbers {
  int32_t n2 = 0, image = 0;
};

// The stamp as a half-transparent image with white as its transparent colour
// (image, soft mask, colour space, palette); the image layer's number is taken first.
SealNumbers WriteSealImage(TVuZUVDocument& out, const Bitmap& stamp) {
  SealNumbers n;
  n.n2 = out.GetNewObjectID();
  n.image = out.GetNewObjectID();
  const int32_t smaskID = out.GetNewObjectID();
  const int32_t csID = out.GetNewObjectID();
  const int32_t paletteID = out.GetNewObjectID();
  TVuZUVMaskedImage seal;
  seal.PDFSMask()->SetObjectNumber(smaskID);
  seal.PDFColorSpace()->SetObjectNumber(csID);
  seal.PDFPalette()->SetObjectNumber(paletteID);
  seal.SetAlpha(128);
  seal.SetTransparentColor(0x00FFFFFF);
  seal.LoadFromBitmap(stamp);
  out.AddObject(n.image, 0, *seal.PDFImage());
  out.AddObject(smaskID, 0, *seal.PDFSMask());
  out.AddObject(csID, 0, *seal.PDFColorSpace());
  out.AddObject(paletteID, 0, *seal.PDFPalette());
  return n;
}

// The two layouts of the appearance's form XObjects as they are written. The
// outer forms (N, FRM) open with /BBox, list /ProcSet before /XObject and spell
// /FormType; the layers (the blank DSz, the image layer n2) open with
// /Resources, list /XObject first, spell /Formtype and put /BBox after it.
enum class FormLayout { kOuter, kLayer };

// One form XObject of the appearance: its box, the forms and images it draws
// by name, and its content.
std::unique_ptr<TVuZUVStream> AppearanceForm(
    FormLayout layout, double width, double height,
    std::initializer_list<std::pair<const char*, int32_t>> xobjects, std::string_view content) {
  const bool outer = layout == FormLayout::kOuter;
  std::unique_ptr<TVuZUVDictionary> named;
  if (xobjects.size() > 0) {
    named = std::make_unique<TVuZUVDictionary>();
    for (const auto& [name, id] : xobjects) named->AddIndirectItem(name, id, 0);
  }
  auto resources = std::make_unique<TVuZUVDictionary>();
  if (!outer && named) resources->AddItem("XObject", std::move(named));
  resources->AddItem("ProcSet", ProcSet());
  if (outer && named) resources->AddItem("XObject", std::move(named));
  auto a = std::make_unique<TVuZUVDictionary>();
  if (outer) a->AddItem("BBox", NumArray({0, 0, width, height}));
  a->AddItem("Resources", std::move(resources));
  a->AddNameItem("Type", "XObject");
  a->AddNameItem("Subtype", "Form");
  a->AddNumberItem(outer ? "FormType" : "Formtype", 1);
  if (!outer) a->AddItem("BBox", NumArray({0, 0, width, height}));
  a->AddItem("Matrix", NumArray({1, 0, 0, 1, 0, 0}));
  return FormStream(std::move(a), content);
}

}  // namespace

std::string TVuZUVSigner::SignatureName(const std::string& date) const {
  std::string name = SigOwner + "_" + date;
  if (!FStamp.SigType.empty()) name += "_[" + FStamp.SigTypeCode + "_" + FStamp.SigType + "]";
  return name;
}

void TVuZUVSigner::FillSignatureDictionary(TVuZUVSigDict& sig, const std::string& date,
                                           const std::string& sigName) const {
  sig.AddNameItem("SubFilter", "adbe.x509.rsa_sha1");
  sig.AddStringItem("Location", SigLocation);
  sig.AddNameItem("Filter", "Adobe.PPKLite");
  {
    TMemoryStream cert(
        std::string_view(reinterpret_cast<const char*>(FCertStream.data()), FCertStream.size()));
    sig.AddItem("Cert", std::make_unique<TVuZUVStreamString>(&cert));
  }
  sig.AddItem("Contents",
              std::make_unique<TVuZUVSigDictContents>(std::string(kContentsDigits, '0')));
  sig.AddStringItem("M", date);
  sig.AddStringItem("Name", sigName);
  sig.AddItem("ByteRange", std::make_unique<TVuZUVArray>());
  sig.AddStringItem("Reason", SigReason);
  sig.AddStringItem("ContactInfo", SigContactInfo);
  sig.AddNameItem("Type", "Sig");
}

void TVuZUVSigner::WriteWidget(TVuZUVDocument& out, int32_t widgetID, int32_t pageID, int32_t sigID,
                               int32_t nID, const std::string& date,
                               const std::string& sigName) const {
  const PdfIntRect mb = out.getPageMediaBox(PageNo);
  TVuZUVDictionary w;
  const double llx = mb.Left;
  const double ury = mb.Bottom;
  w.AddItem("Rect", NumArray({llx + SigX1 - SigWidth / 2.0, ury - (SigY1 + SigHeight / 2.0),
                              llx + SigX1 + SigWidth / 2.0, ury - (SigY1 - SigHeight / 2.0)}));
  w.AddNameItem("Subtype", "Widget");
  w.AddNumberItem("F", 196);
  w.AddStringItem("M", date);
  w.AddIndirectItem("P", pageID, 0);
  w.AddStringItem("T", sigName);
  w.AddIndirectItem("V", sigID, 0);
  w.AddStringItem("DA", "/Helv 0 Tf 0 g");
  w.AddNameItem("FT", "Sig");
  w.AddNameItem("Type", "Annot");
  w.AddItem("MK", std::make_unique<TVuZUVDictionary>());
  auto ap = std::make_unique<TVuZUVDictionary>();
  ap->AddIndirectItem("N", nID, 0);
  w.AddItem("AP", std::move(ap));
  out.AddObject(widgetID, 0, w);
}

void TVuZUVSigner::CloseAndPatchByteRange(TVuZUVDocument& out, const TVuZUVSigDict& sig) {
  const int64_t L = out.EnclosePDF();
  FBR2 = sig.ByteRange2();
  FBR3 = sig.ByteRange3();
  FBR4Pos = sig.ByteRange4Pos();
  FBR4 = L - FBR3;
  // The 36-byte field ends 36 bytes after "[": the patch must stay inside it.
  const std::string patch = std::to_string(FBR4) + " ]";
  const int64_t fieldEnd =
      FBR4Pos + 36 -
      static_cast<int64_t>(
          ("[0 " + std::to_string(FBR2) + " " + std::to_string(FBR3) + " ").size());
  if (FBR4 < 0 || FBR4Pos + static_cast<int64_t>(patch.size()) > fieldEnd) {
    throw EPdfInvalidOperation("the byte range does not fit its field");
  }
  out.RawUpdate(FBR4Pos, patch);
}

int TVuZUVSigner::WriteSignatureUpdate() {
  if (PageNo < 1 || PageNo > FOldPDF->PageCount()) return -1;
  const std::string date = SignDateText();
  const std::string sigName = SignatureName(date);
  if (!PrepareOutput()) return -1;
  TVuZUVDocument& out = *FPDF;
  const int32_t pageID = out.GetPageID(PageNo);
  if (pageID <= 0) return -1;

  // Numbers are taken, and objects written, in a fixed order: the update's
  // bytes are pinned.
  UpdateNumbers id;
  id.widget = out.GetNewObjectID();
  id.sig = out.GetNewObjectID();
  id.frm = out.GetNewObjectID();
  id.n = out.GetNewObjectID();
  auto catalog = ReadAs<TVuZUVDictionary>(out, out.RootID(), "the catalog");
  TVuZUVBaseObject* existing =
      HasValue(*catalog, "AcroForm") ? catalog->ValueByName("AcroForm") : nullptr;
  FormUpdate form = existing == nullptr ? NewFormDictionary(out, *catalog, id.widget)
                                         : MergeFormDictionary(out, *catalog, *existing, id.widget);
  AddWidgetToPage(out, pageID, id.widget);
  if (form.ownFont) out.AddObject(form.fontID, 0, *form.ownFont);
  const SealNumbers seal = WriteSealImage(out, FStamp.StampImage);

  // The appearance: N draws FRM, which draws the image layer n2 over the blank layer.
  const double W = SigWidth;
  const double H = SigHeight;
  out.AddObject(
      id.n, 0,
      *AppearanceForm(FormLayout::kOuter, W, H, {{"FRM", id.frm}}, "q 1 0 0 1 0 0 cm /FRM Do Q"));
  out.AddObject(id.frm, 0,
                *AppearanceForm(FormLayout::kOuter, W, H, {{"n0", form.dszID}, {"n2", seal.n2}},
                                "q 1 0 0 1 0 0 cm /n2 Do Q q 1 0 0 1 0 0 cm /n0 Do Q"));
  WriteFormDictionary(out, form);
  out.AddObject(form.dszID, 0, *AppearanceForm(FormLayout::kLayer, 100, 100, {}, "% DSBlank\n"));
  out.AddObject(seal.n2, 0,
                *AppearanceForm(FormLayout::kLayer, W, H, {{"Im0", seal.image}},
                                "q " + std::to_string(SigWidth) + " 0 0 " +
                                    std::to_string(SigHeight) + " 0 0 cm /Im0 Do Q"));

  TVuZUVSigDict sig;
  FillSignatureDictionary(sig, date, sigName);
  out.AddObject(id.sig, 0, sig);
  WriteWidget(out, id.widget, pageID, id.sig, id.n, date, sigName);
  out.AddObject(out.RootID(), 0, *catalog);
  CloseAndPatchByteRange(out, sig);
  return 0;
}

SHA1Digest TVuZUVSigner::RangeDigest() const {
  const TMemoryStream& s = FPDF->RawStream();
  if (FBR2 <= 0 || FBR3 <= FBR2 || FBR3 + FBR4 != s.Size()) {
    throw EPdfInvalidOperation("no prepared signature update");
  }
  SHA1Context sha;
  sha.Update(s.Bytes().subspan(0, static_cast<std::size_t>(FBR2)));
  sha.Update(s.Bytes().subspan(static_cast<std::size_t>(FBR3), static_cast<std::size_t>(FBR4)));
  return sha.Final();
}

bool TVuZUVSigner::EmbedSignature(std::span<const uint8_t> value) {
  if (value.empty() || value.size() > kMaxSignatureBytes) return false;
  TMemoryStream& s = FPDF->RawStream();
  if (FBR2 <= 0 || FBR3 - FBR2 != static_cast<int64_t>(kContentsDigits) + 2 ||
      FBR3 + FBR4 != s.Size() || s.Memory()[FBR2] != '<' || s.Memory()[FBR3 - 1] != '>') {
    return false;
  }
  // The certificate in the file is the signer's own, decoded when it was
  // loaded; its key is used without decoding the certificate again.
  if (!FSignerCert->VerifiesSha1Value(FCertStream, FRangeDigest, value) &&
      !VerifyRsaSha1Value(FCertStream, FRangeDigest, value)) {
    return false;
  }
  std::vector<uint8_t> der = {0x04, 0x81, static_cast<uint8_t>(value.size())};
  der.insert(der.end(), value.begin(), value.end());
  // /Contents is written in lower-case hexadecimal.
  FPDF->RawUpdate(FBR2, "<" + HexEncode(der, HexCase::kLower));
  return true;
}

// --- one step -------------------------------------------------------------------

bool TVuZUVSigner::PrepareUpdate() {
  return Guarded([this] {
    PrepareOwnerAndPlacement();
    if (WriteSignatureUpdate() < 0) return false;
    // The ranges are hashed once: that digest is signed (or handed to the
    // host) and the value is checked against it.
    FRangeDigest = RangeDigest();
    return true;
  });
}

int TVuZUVSigner::DoSign() {
  if (FOldPDF->Encrypted()) return Fail(-105, kMsgEncryptedPdf);
  FCertStream.clear();
  if (!Guarded([this] { return FSignerCert->GetX509Cert(FCertStream) >= 1; })) {
    return Fail(-101, "读取用户CA证书失败!");
  }
  if (PrepareStampImage() < 1) return Fail(-102, "读取电子印章图像失败!");
  if (!PrepareUpdate()) return Fail(-103, "对PDF文件执行处理失败!");
  // Only a value that fits and verifies counts as a signature.
  const bool embedded = Guarded([this] {
    NativeString value;
    return FSignerCert->SignDigest(FRangeDigest, value) >= 1 &&
           EmbedSignature({reinterpret_cast<const uint8_t*>(value.data()), value.size()});
  });
  if (!embedded) return Fail(-104, "对PDF文件进行数字签名失败!");
  return 1;
}

// --- two steps ------------------------------------------------------------------

int TVuZUVSigner::DoSignByQPStep1(const NativeString& HexCertString,
                                  const NativeString& SignTimeString,
                                  const NativeString& QPFileName) {
  FUpdatePrepared = false;
  if (FOldPDF->Encrypted()) return Fail(kStepEncrypted, kMsgEncryptedPdf);
  std::vector<uint8_t> der;
  if (HexCertString.size() % 2 != 0 || !Guarded([&] {
        der = HexToBytes(HexCertString);
        return true;
      })) {
    return Fail(-102, "证书数据不正确!");
  }
  if (SignTimeString.size() != 14 ||
      !Guarded([&] { return !QPDateText(SignTimeString).empty(); })) {
    return Fail(-103, "签名时间不正确!");
  }
  FQPSignDateTime = SignTimeString;
  if (NativeTrim(QPFileName).empty()) return Fail(-104, "文件名未设置!");
  FQPPDFFileName = QPFileName;
  if (!Guarded([&] { return FSignerCert->LoadCertFromX509Stream(der) >= 0; })) {
    return Fail(-105, "加载X509证书失败!");
  }
  FCertStream.clear();
  int r = 0;
  (void)Guarded([&] {
    r = FSignerCert->GetX509Cert(FCertStream);
    return true;
  });
  if (r <= 0) return Fail(r, "读取用户CA证书失败!");
  if (r = PrepareStampImage(); r <= 0) return Fail(r, "读取电子印章图像失败!");
  if (!PrepareUpdate()) {
    // A page that does not exist, or a document the update cannot be written
    // into (malformed objects).
    const bool pageExists = PageNo >= 1 && PageNo <= FOldPDF->PageCount();
    return Fail(pageExists ? kStepInputUnreadable : -1, "对PDF文件执行处理失败!");
  }
  FQPUnsignedHash = SHA1Hex(FRangeDigest);
  FUpdatePrepared = true;
  return 1;
}

int TVuZUVSigner::DoSignByQPStep2(const NativeString& HexSignedHashString,
                                  const NativeString& /*QPFileName*/) {
  if (!FUpdatePrepared) return Fail(-1, "没有待签名的文件!");
  std::vector<uint8_t> value;
  if (!Guarded([&] {
        value = HexToBytes(HexSignedHashString);
        return !value.empty() && value.size() <= kMaxSignatureBytes;
      })) {
    return Fail(-2, "签名数据不正确!");
  }
  if (!Guarded([&] { return EmbedSignature(value); })) return Fail(-3, "签名数据与证书不符!");
  return 1;
}

}  // namespace pagrin
