// A fixed number for every fallible step of a run, printed by the fatal
// report so a sysop can tell which step failed while the log was written.
#ifndef BDAY_ANNOUNCER_STEP_LOCATOR_H_
#define BDAY_ANNOUNCER_STEP_LOCATOR_H_

namespace bday::announcer {

enum class StepLocator : int {
  kUnexpected = 0,  // an exception that no step expected

  // The run and its configuration.
  kOpenConfig = 10,
  kReadConfigLine1 = 11,
  kReadConfigLine2 = 12,
  kReadScreenPrefix = 13,
  kReadDataPrefix = 14,
  kCloseConfig = 15,

  // The birthday scan.
  kOpenUserFile = 20,
  kLayUserFields = 21,
  kMeasureUserFile = 22,
  kReadUserRecord = 23,

  // The welcome rebuild.
  kOpenTemplate = 30,
  kCreateScreen = 31,
  kTemplateAtEnd = 32,
  kReadTemplateLine = 33,
  kWriteScreenLine = 34,
  kCloseTemplate = 35,
  kWriteGreeting = 36,
  kWriteNamesBlank = 37,
  kWriteName = 38,
  kWriteNoneBlankBefore = 39,
  kWriteNoneText = 40,
  kWriteNoneBlankAfter = 41,
  kCloseScreen = 42,

  // The error log.
  kOpenErrorLog = 50,
  kWriteLogHead = 51,
  kWriteLogNumber = 52,
  kWriteLogOccurredOn = 53,
  kWriteLogDate = 54,
  kWriteLogLineEnd = 55,
};

}  // namespace bday::announcer

#endif  // BDAY_ANNOUNCER_STEP_LOCATOR_H_
