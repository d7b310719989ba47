// C# binding of quendral-jsonengine: the 26 P/Invoke declarations and
// JsonEngine, the safe surface over them.
//
// The engine keeps one document, its result tables and every returned text
// in process-wide storage. JsonEngine therefore holds one static lock around
// each of its methods, passes every argument as NUL-terminated UTF-8 bytes
// and copies every returned text into a C# string before the lock is
// released; a failing call throws JsonEngineException with the engine's own
// message. The same source builds with Mono's mcs and with .NET (see
// JsonEngine.csproj); it needs unsafe code for reading the returned texts.
using System;
using System.Collections.Generic;
using System.Runtime.InteropServices;
using System.Text;

namespace Quendral.JsonEngine
{
    /// <summary>The C interface as declared in quendral/jsonengine.h. Texts
    /// returned are engine-owned (never freed here); arguments are
    /// NUL-terminated UTF-8.</summary>
    internal static class Native
    {
        // Resolved by the runtime to quendral-jsonengine.dll on Windows and
        // libquendral-jsonengine.so on Linux.
        private const string Lib = "quendral-jsonengine";
        private const CallingConvention Cdecl = CallingConvention.Cdecl;

        [DllImport(Lib, CallingConvention = Cdecl, ExactSpelling = true)]
        internal static extern IntPtr json_last_error();
        [DllImport(Lib, CallingConvention = Cdecl, ExactSpelling = true)]
        internal static extern int json_parse(byte[] text);
        [DllImport(Lib, CallingConvention = Cdecl, ExactSpelling = true)]
        internal static extern int json_parse_file(byte[] path);
        [DllImport(Lib, CallingConvention = Cdecl, ExactSpelling = true)]
        internal static extern IntPtr json_root_type();
        [DllImport(Lib, CallingConvention = Cdecl, ExactSpelling = true)]
        internal static extern IntPtr json_get(byte[] path);
        [DllImport(Lib, CallingConvention = Cdecl, ExactSpelling = true)]
        internal static extern IntPtr json_extract(byte[] path);
        [DllImport(Lib, CallingConvention = Cdecl, ExactSpelling = true)]
        internal static extern int json_set(byte[] path, byte[] value);
        [DllImport(Lib, CallingConvention = Cdecl, ExactSpelling = true)]
        internal static extern int json_delete(byte[] path);
        [DllImport(Lib, CallingConvention = Cdecl, ExactSpelling = true)]
        internal static extern int json_query(byte[] query);
        [DllImport(Lib, CallingConvention = Cdecl, ExactSpelling = true)]
        internal static extern int json_query_count();
        [DllImport(Lib, CallingConvention = Cdecl, ExactSpelling = true)]
        internal static extern IntPtr json_query_field(int index, byte[] field);
        [DllImport(Lib, CallingConvention = Cdecl, ExactSpelling = true)]
        internal static extern IntPtr json_query_raw();
        [DllImport(Lib, CallingConvention = Cdecl, ExactSpelling = true)]
        internal static extern int json_validate(byte[] text);
        [DllImport(Lib, CallingConvention = Cdecl, ExactSpelling = true)]
        internal static extern IntPtr json_validate_report_json();
        [DllImport(Lib, CallingConvention = Cdecl, ExactSpelling = true)]
        internal static extern IntPtr json_stats_json();
        [DllImport(Lib, CallingConvention = Cdecl, ExactSpelling = true)]
        internal static extern int json_search(byte[] mode, byte[] pattern);
        [DllImport(Lib, CallingConvention = Cdecl, ExactSpelling = true)]
        internal static extern int json_search_count();
        [DllImport(Lib, CallingConvention = Cdecl, ExactSpelling = true)]
        internal static extern IntPtr json_search_field(int index, byte[] field);
        [DllImport(Lib, CallingConvention = Cdecl, ExactSpelling = true)]
        internal static extern IntPtr json_flatten();
        [DllImport(Lib, CallingConvention = Cdecl, ExactSpelling = true)]
        internal static extern IntPtr json_format(byte[] mode);
        [DllImport(Lib, CallingConvention = Cdecl, ExactSpelling = true)]
        internal static extern int json_merge(byte[] patch);
        [DllImport(Lib, CallingConvention = Cdecl, ExactSpelling = true)]
        internal static extern int json_diff(byte[] other);
        [DllImport(Lib, CallingConvention = Cdecl, ExactSpelling = true)]
        internal static extern int json_diff_count();
        [DllImport(Lib, CallingConvention = Cdecl, ExactSpelling = true)]
        internal static extern IntPtr json_diff_field(int index, byte[] field);
        [DllImport(Lib, CallingConvention = Cdecl, ExactSpelling = true)]
        internal static extern IntPtr json_to_csv(byte[] path);
        [DllImport(Lib, CallingConvention = Cdecl, ExactSpelling = true)]
        internal static extern int json_from_csv(byte[] csv);
    }

    /// <summary>An engine call failed. Message is the engine's own text;
    /// Function the C function that failed (null when the binding refused
    /// an argument before calling).</summary>
    public sealed class JsonEngineException : Exception
    {
        public string Function { get; private set; }

        public JsonEngineException(string message, string function) : base(message)
        {
            Function = function;
        }
    }

    /// <summary>One query result: where it was found and its compact JSON
    /// (cut by the engine at 12287 bytes).</summary>
    public sealed class QueryRow
    {
        public string Path { get; private set; }
        public string Value { get; private set; }

        public QueryRow(string path, string value)
        {
            Path = path;
            Value = value;
        }

        public override string ToString() { return Path + ": " + Value; }
    }

    /// <summary>One search hit: Key is "" for a value hit; Value is the
    /// member's compact JSON for a key hit, the string itself for a value
    /// hit.</summary>
    public sealed class SearchHit
    {
        public string Path { get; private set; }
        public string Key { get; private set; }
        public string Value { get; private set; }

        public SearchHit(string path, string key, string value)
        {
            Path = path;
            Key = key;
            Value = value;
        }

        public override string ToString() { return Path + "\t" + Key + "\t" + Value; }
    }

    /// <summary>One difference: Type is "added", "removed" or "changed"; A
    /// and B are the compact JSON of each side ("" where absent).</summary>
    public sealed class DiffRow
    {
        public string Path { get; private set; }
        public string Type { get; private set; }
        public string A { get; private set; }
        public string B { get; private set; }

        public DiffRow(string path, string type, string a, string b)
        {
            Path = path;
            Type = type;
            A = a;
            B = b;
        }

        public override string ToString() { return Path + "\t" + Type + "\t" + A + "\t" + B; }
    }

    /// <summary>A validation's outcome: Report is the JSON array of six rule
    /// objects, Message the reason when invalid.</summary>
    public sealed class Validation
    {
        public bool Valid { get; private set; }
        public string Report { get; private set; }
        public string Message { get; private set; }

        public Validation(bool valid, string report, string message)
        {
            Valid = valid;
            Report = report;
            Message = message;
        }
    }

    /// <summary>The engine's one process-wide document. Every method is one
    /// uninterrupted sequence of engine calls under a static lock, so threads
    /// may call at will (they share the document).</summary>
    public static class JsonEngine
    {
        private static readonly object Gate = new object();

        // Arguments that cannot be written as UTF-8 (a lone surrogate) are
        // refused rather than replaced.
        private static readonly Encoding StrictUtf8 = new UTF8Encoding(false, true);

        // A field cut at a fixed width may end inside a character; that tail
        // reads as U+FFFD.
        private static readonly Encoding LenientUtf8 = new UTF8Encoding(false, false);

        private static byte[] Utf8(string text, string what, bool optional = false)
        {
            if (text == null)
            {
                if (optional)
                    return null;
                throw new ArgumentNullException(what);
            }
            // A NUL would end the C string early and the engine would read
            // a different text.
            if (text.IndexOf('\0') >= 0)
                throw new JsonEngineException(what + ": text holds a NUL character", null);
            byte[] bytes;
            try
            {
                bytes = new byte[StrictUtf8.GetByteCount(text) + 1];
            }
            catch (EncoderFallbackException)
            {
                throw new JsonEngineException(what + ": text holds a lone surrogate", null);
            }
            StrictUtf8.GetBytes(text, 0, text.Length, bytes, 0);
            return bytes;
        }

        private static unsafe string Copy(IntPtr text)
        {
            byte* p = (byte*)text;
            if (p == null)
                return "";
            int n = 0;
            while (p[n] != 0)
                n++;
            return n == 0 ? "" : LenientUtf8.GetString(p, n);
        }

        private static void Status(int rc, string function)
        {
            if (rc != 0)
                throw new JsonEngineException(Copy(Native.json_last_error()), function);
        }

        // A text result is "" on failure, and some successful ones are ""
        // too (an empty array as CSV), so the error slot decides.
        private static string Text(IntPtr result, string function)
        {
            string text = Copy(result);
            if (text.Length == 0)
            {
                string message = Copy(Native.json_last_error());
                if (message.Length != 0)
                    throw new JsonEngineException(message, function);
            }
            return text;
        }

        private static readonly byte[] FieldPath = Encoding.ASCII.GetBytes("path\0");
        private static readonly byte[] FieldValue = Encoding.ASCII.GetBytes("value\0");
        private static readonly byte[] FieldKey = Encoding.ASCII.GetBytes("key\0");
        private static readonly byte[] FieldType = Encoding.ASCII.GetBytes("type\0");
        private static readonly byte[] FieldA = Encoding.ASCII.GetBytes("a\0");
        private static readonly byte[] FieldB = Encoding.ASCII.GetBytes("b\0");

        /// <summary>The message of the last failure, "" after a successful call.</summary>
        public static string LastError()
        {
            lock (Gate) return Copy(Native.json_last_error());
        }

        /// <summary>Loads a JSON text; on failure the previous document stays.</summary>
        public static void Parse(string json)
        {
            byte[] a = Utf8(json, "text");
            lock (Gate) Status(Native.json_parse(a), "json_parse");
        }

        public static void ParseFile(string path)
        {
            byte[] a = Utf8(path, "path");
            lock (Gate) Status(Native.json_parse_file(a), "json_parse_file");
        }

        /// <summary>"object", "array", "string", "number", "bool", "null", or "" without a document.</summary>
        public static string RootType()
        {
            lock (Gate) return Copy(Native.json_root_type());
        }

        /// <summary>Compact JSON of the value at a path such as $.a.b[2].</summary>
        public static string Get(string path)
        {
            byte[] a = Utf8(path, "path");
            lock (Gate) return Text(Native.json_get(a), "json_get");
        }

        public static string Extract(string path)
        {
            byte[] a = Utf8(path, "path");
            lock (Gate) return Text(Native.json_extract(a), "json_extract");
        }

        /// <summary>Puts the JSON value text at the path.</summary>
        public static void Set(string path, string valueJson)
        {
            byte[] a = Utf8(path, "path"), b = Utf8(valueJson, "value");
            lock (Gate) Status(Native.json_set(a, b), "json_set");
        }

        public static void Delete(string path)
        {
            byte[] a = Utf8(path, "path");
            lock (Gate) Status(Native.json_delete(a), "json_delete");
        }

        /// <summary>Runs a query; its rows in walk order (at most 4000).</summary>
        public static List<QueryRow> Query(string query)
        {
            byte[] a = Utf8(query, "query");
            lock (Gate)
            {
                Status(Native.json_query(a), "json_query");
                int n = Native.json_query_count();
                var rows = new List<QueryRow>(n);
                for (int i = 0; i < n; i++)
                    rows.Add(new QueryRow(Copy(Native.json_query_field(i, FieldPath)),
                                          Copy(Native.json_query_field(i, FieldValue))));
                return rows;
            }
        }

        /// <summary>Runs a query; all its values, whole, as one JSON array.</summary>
        public static string QueryRaw(string query)
        {
            byte[] a = Utf8(query, "query");
            lock (Gate)
            {
                Status(Native.json_query(a), "json_query");
                return Text(Native.json_query_raw(), "json_query_raw");
            }
        }

        /// <summary>Checks a JSON text against the six rules; the loaded document is untouched.</summary>
        public static Validation Validate(string json)
        {
            byte[] a = Utf8(json, "text");
            lock (Gate)
            {
                bool valid = Native.json_validate(a) == 0;
                return new Validation(valid, Copy(Native.json_validate_report_json()),
                                      valid ? "" : Copy(Native.json_last_error()));
            }
        }

        public static string Stats()
        {
            lock (Gate) return Text(Native.json_stats_json(), "json_stats_json");
        }

        /// <summary>Finds a substring in keys and/or string values; mode "key", "value" or "both" (null).</summary>
        public static List<SearchHit> Search(string pattern, string mode = null)
        {
            byte[] a = Utf8(mode, "mode", true), b = Utf8(pattern, "pattern");
            lock (Gate)
            {
                Status(Native.json_search(a, b), "json_search");
                int n = Native.json_search_count();
                var hits = new List<SearchHit>(n);
                for (int i = 0; i < n; i++)
                    hits.Add(new SearchHit(Copy(Native.json_search_field(i, FieldPath)),
                                           Copy(Native.json_search_field(i, FieldKey)),
                                           Copy(Native.json_search_field(i, FieldValue))));
                return hits;
            }
        }

        public static string Flatten()
        {
            lock (Gate) return Text(Native.json_flatten(), "json_flatten");
        }

        /// <summary>The document as "pretty" (null), "minify" or "sorted" text.</summary>
        public static string Format(string mode = null)
        {
            byte[] a = Utf8(mode, "mode", true);
            lock (Gate) return Text(Native.json_format(a), "json_format");
        }

        public static void Merge(string patchJson)
        {
            byte[] a = Utf8(patchJson, "patch");
            lock (Gate) Status(Native.json_merge(a), "json_merge");
        }

        /// <summary>How the JSON text differs from the loaded document (at most 10000 rows).</summary>
        public static List<DiffRow> Diff(string otherJson)
        {
            byte[] a = Utf8(otherJson, "other");
            lock (Gate)
            {
                Status(Native.json_diff(a), "json_diff");
                int n = Native.json_diff_count();
                var rows = new List<DiffRow>(n);
                for (int i = 0; i < n; i++)
                    rows.Add(new DiffRow(Copy(Native.json_diff_field(i, FieldPath)),
                                         Copy(Native.json_diff_field(i, FieldType)),
                                         Copy(Native.json_diff_field(i, FieldA)),
                                         Copy(Native.json_diff_field(i, FieldB))));
                return rows;
            }
        }

        /// <summary>The array at the path ($ when null) as CSV.</summary>
        public static string ToCsv(string path = null)
        {
            byte[] a = Utf8(path, "path", true);
            lock (Gate) return Text(Native.json_to_csv(a), "json_to_csv");
        }

        /// <summary>Loads CSV with a header line as an array of records.</summary>
        public static void FromCsv(string csv)
        {
            byte[] a = Utf8(csv, "csv");
            lock (Gate) Status(Native.json_from_csv(a), "json_from_csv");
        }
    }
}
