<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>KX_File</name>
    <message>
        <source>ERROR: Failed to write data to file(%1), bytes of written=%2, length of data=%3</source>
        <translation>错误: 写入文件(%1)失败, 已写入字节数=%2, 数据长度=%3</translation>
    </message>
    <message>
        <source>ERROR: Failed to read data from file(%1), file size=%2, length of data=%3</source>
        <translation>错误: 读取文件(%1)失败, 文件大小=%2, 数据长度=%3</translation>
    </message>
    <message>
        <source>ERROR: Failed to open file(%1), it is not a regular file</source>
        <translation>错误: 打开文件(%1)失败, 它不是普通文件</translation>
    </message>
</context>
</TS>
