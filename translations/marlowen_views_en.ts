<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="en">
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
