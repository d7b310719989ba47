// Tests of the C# binding against the library the build makes: a console
// program (no test framework needed under Mono) that runs every case,
// prints one line per case and exits 1 when any failed.
using System;
using System.Collections.Generic;
using System.Linq;
using System.Text;
using System.Threading;
using Quendral.JsonEngine;

internal static class JsonEngineTests
{
    private static void Equal<T>(T expected, T actual, string what)
    {
        if (!EqualityComparer<T>.Default.Equals(expected, actual))
            throw new Exception(what + ": expected <" + expected + ">, got <" + actual + ">");
    }

    private static JsonEngineException Throws(Action action, string what)
    {
        try
        {
            action();
        }
        catch (JsonEngineException e)
        {
            return e;
        }
        throw new Exception(what + ": no JsonEngineException");
    }

    private static void NonAsciiBothWays()
    {
        JsonEngine.Parse("{\"grüße\":\"日本語 ✓ 😀\",\"ключ\":[1,\"é\"]}");
        Equal("\"日本語 ✓ 😀\"", JsonEngine.Get("$.grüße"), "get of a non-ASCII key");
        Equal("\"é\"", JsonEngine.Get("$.ключ[1]"), "get of a Cyrillic key");
        JsonEngine.Set("$.新", "\"ø\"");
        Equal("{\"grüße\":\"日本語 ✓ 😀\",\"ключ\":[1,\"é\"],\"新\":\"ø\"}", JsonEngine.Format("minify"), "format");
    }

    private static void FailureMessage()
    {
        JsonEngine.Parse("{\"a\":1}");
        var e = Throws(() => JsonEngine.Get("$.b"), "missing path");
        Equal("path not found: $.b", e.Message, "message");
        Equal("json_get", e.Function, "function");
        e = Throws(() => JsonEngine.Parse("{\"a\":"), "bad JSON");
        Equal(true, e.Message.StartsWith("parse error: "), "parse message " + e.Message);
        Equal("1", JsonEngine.Get("$.a"), "a failed parse keeps the document");
        e = Throws(() => JsonEngine.ParseFile("/nonexistent/x.json"), "missing file");
        Equal("cannot open file: /nonexistent/x.json", e.Message, "file message");
    }

    private static void RefusedArguments()
    {
        JsonEngine.Parse("{\"a\":1}");
        Equal(true, Throws(() => JsonEngine.Get("$.a\0b"), "NUL").Message.Contains("NUL"), "NUL refused");
        Equal(true, Throws(() => JsonEngine.Set("$.b", "\"\ud800\""), "surrogate").Message.Contains("lone surrogate"),
              "lone surrogate refused");
    }

    private static void TwoTextsStayDistinct()
    {
        JsonEngine.Parse("{\"a\":\"first\",\"b\":\"second\"}");
        string a = JsonEngine.Get("$.a");
        string b = JsonEngine.Get("$.b");
        string f = JsonEngine.Format("minify");
        Equal("\"first\"", a, "first text");
        Equal("\"second\"", b, "second text");
        Equal("{\"a\":\"first\",\"b\":\"second\"}", f, "third text");
    }

    private static void Rows()
    {
        JsonEngine.Parse("{\"store\":{\"book\":[{\"title\":\"A\",\"price\":8},{\"title\":\"B\",\"price\":12}]}}");
        var rows = JsonEngine.Query("$.store.book[?.price > 5].title");
        Equal("$.store.book[0].title: \"A\"|$.store.book[1].title: \"B\"", string.Join("|", rows), "query rows");
        Equal(0, JsonEngine.Query("$.nothing").Count, "no rows");
        Equal("[8,12]", JsonEngine.QueryRaw("$.store.book[].price"), "query raw");
        Equal("$.store.book[1].title\t\tB", string.Join("|", JsonEngine.Search("B", "value")), "search hits");
        var diff = JsonEngine.Diff("{\"store\":{\"book\":[{\"title\":\"A\",\"price\":9},{\"title\":\"B\",\"price\":12}]}}");
        Equal("$.store.book[0].price\tchanged\t8\t9", string.Join("|", diff), "diff rows");
        Equal(true, Throws(() => JsonEngine.Query("$.a[?"), "bad query").Message.StartsWith("query: "), "query message");
        var v = JsonEngine.Validate("{\"a\":1,\"a\":2}");
        Equal(false, v.Valid, "duplicate keys invalid");
        Equal("duplicate key: a", v.Message, "validation message");
    }

    private static void CsvBothWays()
    {
        JsonEngine.FromCsv("name,qty\nÄpfel,3\n\"x, y\",true\n");
        Equal("[{\"name\":\"Äpfel\",\"qty\":3},{\"name\":\"x, y\",\"qty\":true}]", JsonEngine.Format("minify"), "from CSV");
        Equal("name,qty\nÄpfel,3\n\"x, y\",true\n", JsonEngine.ToCsv(), "to CSV");
        Throws(() => JsonEngine.ToCsv("$[0]"), "CSV of an object");
    }

    private static void MillionLevels()
    {
        const int depth = 1000000;
        var sb = new StringBuilder(2 * depth);
        sb.Append('[', depth).Append(']', depth);
        JsonEngine.Parse(sb.ToString());
        Equal("array", JsonEngine.RootType(), "root type");
        string inner = JsonEngine.Get("$[0][0][0]");
        Equal(2 * (depth - 3), inner.Length, "length of the value three levels down");
        Equal(true, inner.StartsWith("[[") && inner.EndsWith("]]"), "value three levels down");
        Equal(true, JsonEngine.Stats().Contains("\"depth\":1000000"), "stats depth");
        JsonEngine.Parse("[]");
    }

    // Each thread runs its own query and get over one shared document; an
    // unserialised call would mix another thread's rows or buffer into its
    // answer (or crash the engine).
    private static void ThreadsSerialised()
    {
        const int threads = 4, rounds = 2000;
        var items = new List<string>();
        var names = new List<string>();
        for (int i = 0; i < threads; i++)
        {
            items.Add("[" + string.Join(",", Enumerable.Repeat(i.ToString(), i + 1)) + "]");
            names.Add("\"name " + i + "\"");
        }
        JsonEngine.Parse("{\"items\":[" + string.Join(",", items) + "],\"names\":[" + string.Join(",", names) + "]}");
        var wrong = new int[threads];
        var errors = new Exception[threads];
        var workers = new Thread[threads];
        for (int t = 0; t < threads; t++)
        {
            int index = t;
            workers[t] = new Thread(() =>
            {
                try
                {
                    for (int r = 0; r < rounds; r++)
                    {
                        var rows = JsonEngine.Query("$.items[" + index + "][]");
                        bool ok = rows.Count == index + 1;
                        for (int i = 0; ok && i < rows.Count; i++)
                            ok = rows[i].Path == "$.items[" + index + "][" + i + "]" && rows[i].Value == index.ToString();
                        if (!ok)
                            wrong[index]++;
                        if (JsonEngine.Get("$.names[" + index + "]") != "\"name " + index + "\"")
                            wrong[index]++;
                    }
                }
                catch (Exception e)
                {
                    errors[index] = e;
                }
            });
            workers[t].Start();
        }
        foreach (var w in workers)
            w.Join();
        foreach (var e in errors)
            if (e != null)
                throw e;
        Equal("0,0,0,0", string.Join(",", wrong), "wrong answers per thread");
    }

    private static int Main()
    {
        var cases = new KeyValuePair<string, Action>[] {
            new KeyValuePair<string, Action>("non-ASCII text both ways", NonAsciiBothWays),
            new KeyValuePair<string, Action>("a failure throws the engine's message", FailureMessage),
            new KeyValuePair<string, Action>("arguments the engine would misread are refused", RefusedArguments),
            new KeyValuePair<string, Action>("two texts held at once stay distinct", TwoTextsStayDistinct),
            new KeyValuePair<string, Action>("query, search, diff and validate rows", Rows),
            new KeyValuePair<string, Action>("CSV both ways", CsvBothWays),
            new KeyValuePair<string, Action>("a document nested 1,000,000 levels deep", MillionLevels),
            new KeyValuePair<string, Action>("calls from several threads are serialised", ThreadsSerialised),
        };
        int failed = 0;
        foreach (var c in cases)
        {
            try
            {
                c.Value();
                Console.WriteLine("ok      " + c.Key);
            }
            catch (Exception e)
            {
                failed++;
                Console.WriteLine("FAILED  " + c.Key + ": " + e);
            }
        }
        Console.WriteLine(failed == 0 ? "all " + cases.Length + " cases passed" : failed + " of " + cases.Length + " cases failed");
        return failed == 0 ? 0 : 1;
    }
}
