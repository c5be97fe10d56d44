// corvel for .NET: seal and open texts and bytes through the library's
// buffer interface (zr_seal_to, zr_open_to).
//
//   string sealed = Corvel.Sealer.Seal("attack at dawn");
//   string text = Corvel.Sealer.Open(sealed);        // null: it does not open
//   byte[] data = Corvel.Sealer.OpenBytes(sealed);   // any bytes, or null
//
// Reference the Corvel NuGet package (Corvel.dll with the native libraries
// under runtimes/<rid>/native), or add this file to a project and ship the
// native library beside the program: corvel.dll on Windows (64-bit),
// libcorvel.so on Linux. The library is imported by the name "corvel", which
// the runtime maps to corvel.dll on Windows and libcorvel.so on Linux; on
// .NET Core 3.0 and later a resolver also tries libcorvel.so.1, and the path
// in the environment variable CORVEL_LIBRARY first when it is set. It
// compiles as C# 7 (Mono's mcs too).
//
// Results and errors
//  - Seal returns the sealed text (ASCII) of a string (sealed as UTF-8) or of
//    any bytes, zero bytes included.
//  - OpenBytes returns the plaintext, Open the plaintext as UTF-8 text, and
//    both null when the sealed text does not open (TryOpen: false). The
//    sealed text carries its own length.
//  - Every other failure throws CorvelException, whose Status is the
//    library's ZR_ code and whose message holds the library's sentence for
//    it; a null argument is ZR_BAD_ARGUMENT. Open throws the runtime's
//    DecoderFallbackException for a plaintext that is not UTF-8.
//  - A library that is not found throws DllNotFoundException from the call,
//    its message naming the file looked for and the ways to provide it; a
//    library without the buffer interface throws EntryPointNotFoundException
//    naming the function.
//
// The buffer interface keeps no state: there is no lock, and any number of
// threads may seal and open at once.
using System;
using System.Runtime.InteropServices;
using System.Text;

namespace Corvel {

/// <summary>A call failed for another reason than a text that does not
/// open; Status is the library's ZR_ code.</summary>
public sealed class CorvelException : Exception {
    public CorvelException(int status, string message) : base(message) {
        Status = status;
    }
    public int Status { get; private set; }
}

public static class Sealer {
    const string Library = "corvel";

    public const int ZrOk = 0;
    public const int ZrNotOpened = 1;
    public const int ZrBufferTooSmall = 2;
    public const int ZrTooLong = 3;
    public const int ZrBadArgument = 4;

    static readonly UTF8Encoding StrictUtf8 = new UTF8Encoding(false, true);

    [DllImport(Library, EntryPoint = "zr_sealed_size", CallingConvention = CallingConvention.Cdecl)]
    static extern UIntPtr zr_sealed_size(UIntPtr length);

    [DllImport(Library, EntryPoint = "zr_seal_to", CallingConvention = CallingConvention.Cdecl)]
    static extern int zr_seal_to(byte[] data, UIntPtr length, byte[] output, UIntPtr capacity,
                                 out UIntPtr written);

    [DllImport(Library, EntryPoint = "zr_open_to", CallingConvention = CallingConvention.Cdecl)]
    static extern int zr_open_to(byte[] sealedText, UIntPtr sealedLength, byte[] output,
                                 UIntPtr capacity, out UIntPtr written);

    [DllImport(Library, EntryPoint = "zr_status_text", CallingConvention = CallingConvention.Cdecl)]
    static extern IntPtr zr_status_text(int status);

#if NETCOREAPP3_0_OR_GREATER
    static Sealer() {
        NativeLibrary.SetDllImportResolver(typeof(Sealer).Assembly, Resolve);
    }

    // Resolve loads CORVEL_LIBRARY when it is set, else the runtime's own
    // choice for "corvel", else (on Linux) the versioned libcorvel.so.1.
    static IntPtr Resolve(string name, System.Reflection.Assembly assembly,
                          DllImportSearchPath? searchPath) {
        if (name != Library) {
            return IntPtr.Zero;
        }
        string path = Environment.GetEnvironmentVariable("CORVEL_LIBRARY");
        if (!string.IsNullOrEmpty(path)) {
            return NativeLibrary.Load(path);
        }
        IntPtr handle;
        if (NativeLibrary.TryLoad(name, assembly, searchPath, out handle)) {
            return handle;
        }
        if (!RuntimeInformation.IsOSPlatform(OSPlatform.Windows) &&
            NativeLibrary.TryLoad("libcorvel.so.1", assembly, searchPath, out handle)) {
            return handle;
        }
        return IntPtr.Zero;
    }
#endif

    /// <summary>Seals the UTF-8 bytes of text.</summary>
    public static string Seal(string text) {
        if (text == null) {
            throw NullArgument("the text to seal");
        }
        return Seal(StrictUtf8.GetBytes(text));
    }

    /// <summary>Seals data: up to 2^29 - 1 bytes of any value.</summary>
    public static string Seal(byte[] data) {
        if (data == null) {
            throw NullArgument("the data to seal");
        }
        int status;
        try {
            UIntPtr written;
            // zr_sealed_size is 0 for data too long; zr_seal_to then says so.
            byte[] output = new byte[(long)zr_sealed_size(new UIntPtr((ulong)data.LongLength))];
            status = zr_seal_to(data, new UIntPtr((ulong)data.LongLength), output,
                                new UIntPtr((ulong)output.LongLength), out written);
            if (status == ZrOk) {
                return Encoding.ASCII.GetString(output, 0, (int)written);
            }
        } catch (DllNotFoundException e) {
            throw NotFound(e);
        } catch (EntryPointNotFoundException e) {
            throw NoBufferInterface(e);
        }
        throw Failure("sealing", status);
    }

    /// <summary>The plaintext sealed in sealedText, or null when it does
    /// not open.</summary>
    public static byte[] OpenBytes(string sealedText) {
        byte[] data;
        return TryOpen(sealedText, out data) ? data : null;
    }

    /// <summary>The plaintext sealed in sealedText as UTF-8 text, or null
    /// when it does not open.</summary>
    public static string Open(string sealedText) {
        byte[] data = OpenBytes(sealedText);
        return data == null ? null : StrictUtf8.GetString(data);
    }

    /// <summary>Open, and null also when the plaintext is not length UTF-8
    /// bytes long.</summary>
    public static string Open(string sealedText, int length) {
        byte[] data = OpenBytes(sealedText);
        return data == null || data.Length != length ? null : StrictUtf8.GetString(data);
    }

    /// <summary>Opens sealedText into data: false, with data null, when it
    /// does not open.</summary>
    public static bool TryOpen(string sealedText, out byte[] data) {
        data = null;
        if (sealedText == null) {
            throw NullArgument("the sealed text");
        }
        // A character outside ASCII is outside the alphabet, as '?' is:
        // decoding stops there.
        byte[] input = Encoding.ASCII.GetBytes(sealedText);
        UIntPtr inputLength = new UIntPtr((ulong)input.LongLength);
        // Room for all the characters could decode to: the library need not
        // measure the text first.
        byte[] output = new byte[input.LongLength / 4 * 3 + 2];
        UIntPtr written;
        int status;
        try {
            status = zr_open_to(input, inputLength, output, new UIntPtr((ulong)output.LongLength),
                                out written);
        } catch (DllNotFoundException e) {
            throw NotFound(e);
        } catch (EntryPointNotFoundException e) {
            throw NoBufferInterface(e);
        }
        if (status == ZrNotOpened) {
            return false;
        }
        if (status != ZrOk) {
            throw Failure("opening", status);
        }
        if ((long)written != output.LongLength) {
            Array.Resize(ref output, (int)written);
        }
        data = output;
        return true;
    }

    /// <summary>The library's sentence for a ZR_ status code.</summary>
    public static string StatusText(int status) {
        try {
            return Marshal.PtrToStringAnsi(zr_status_text(status));
        } catch (DllNotFoundException e) {
            throw NotFound(e);
        } catch (EntryPointNotFoundException e) {
            throw NoBufferInterface(e);
        }
    }

    // The runtime's own message names neither the file nor a remedy (Mono's
    // reads "corvel assembly:<unknown assembly> ... member:(null)").
    static DllNotFoundException NotFound(DllNotFoundException e) {
        string file = Environment.OSVersion.Platform == PlatformID.Win32NT ? "corvel.dll"
                                                                            : "libcorvel.so";
        return new DllNotFoundException(
            "corvel: the native library " + file + " was not found: reference the Corvel " +
                "package (runtimes/<rid>/native), or put " + file + " beside the program or on " +
                "the loader's path (PATH on Windows, LD_LIBRARY_PATH on Linux); on .NET Core " +
                "3.0 and later CORVEL_LIBRARY may name it",
            e);
    }

    static EntryPointNotFoundException NoBufferInterface(EntryPointNotFoundException e) {
        return new EntryPointNotFoundException(
            "corvel: the native library found is not a corvel library with the buffer " +
                "interface (zr_seal_to, zr_open_to): " + e.Message,
            e);
    }

    static CorvelException Failure(string what, int status) {
        return new CorvelException(status, "corvel: " + what + " failed: " + StatusText(status));
    }

    static CorvelException NullArgument(string what) {
        return new CorvelException(ZrBadArgument, "corvel: " + what + " is null: " +
                                                      StatusText(ZrBadArgument));
    }
}

}  // namespace Corvel
