<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="en">
<context>
    <name>AnalysisFailureText</name>
    <message>
        <source>The file contains no audio.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The length of the audio could not be determined.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The audio file could not be decoded.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The audio engine is missing. Reinstall the app.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>AppState</name>
    <message>
        <source>Add Audio Files</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>AudioFormatName</name>
    <message>
        <source>uncompressed audio</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>BuildFailure</name>
    <message>
        <source>The audiobook could not be created.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No working folder could be made for the build.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An unexpected error occurred.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>“%1” is not ready.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Wait until all files are analyzed, or remove the files that cannot be read.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unable to process “%1”.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The audio file could not be decoded. Remove it or replace it with a working copy.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The audiobook could not be encoded.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Try a different sample rate or bitrate in Settings.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The audiobook file could not be assembled.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The chapters, tags or cover could not be written into the M4B file.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The audiobook could not be saved to “%1”.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check that the folder exists and is writable, or choose another folder in Settings.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Audiobook creation failed verification.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The file did not pass the final checks and was not saved. Show Details lists what failed.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ChapterListSummary</name>
    <message numerus="yes">
        <source>%n chapter(s)</source>
        <translation>
            <numerusform>%n chapter</numerusform>
            <numerusform>%n chapters</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>CoverWorkflow</name>
    <message>
        <source>This file can’t be used as a cover image.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cropped to a square</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Fitted to a square from %1 × %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Low resolution: 1400 × 1400 is recommended</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ImportWorkflow</name>
    <message numerus="yes">
        <source>Skipped %n non-audio file(s)</source>
        <translation>
            <numerusform>Skipped %n non-audio file</numerusform>
            <numerusform>Skipped %n non-audio files</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Left out %n file(s) whose name is not valid UTF-8</source>
        <translation>
            <numerusform>Left out %n file whose name is not valid UTF-8</numerusform>
            <numerusform>Left out %n files whose name is not valid UTF-8</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n file(s) already in the list</source>
        <translation>
            <numerusform>%n file already in the list</numerusform>
            <numerusform>%n files already in the list</numerusform>
        </translation>
    </message>
    <message>
        <source>No audio files found</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Chapter %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>LibraryService</name>
    <message>
        <source>%1 is not installed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Marlowen is not allowed to write to the music library folder.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>PlanText</name>
    <message>
        <source>Passthrough, no re-encoding</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>Re-encoding %1 of %n file(s)</source>
        <translation>
            <numerusform>Re-encoding %1 of %n file</numerusform>
            <numerusform>Re-encoding %1 of %n files</numerusform>
        </translation>
    </message>
    <message>
        <source>Re-encoding to AAC</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>“%1” is %2, not AAC.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>“%1” uses %2, which is re-encoded to AAC-LC.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>“%1” has a different sample rate or channel count.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Only some chapters of “%1” are used, so they are re-encoded.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>“%1” holds audio that players skip, so it is re-encoded.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>“Re-encode: Always” is selected in Settings.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ReviewCardController</name>
    <message numerus="yes">
        <source>Audio files: %n file(s)</source>
        <translation>
            <numerusform>Audio files: %n file</numerusform>
            <numerusform>Audio files: %n files</numerusform>
        </translation>
    </message>
</context>
</TS>
